// Code lists of the configuration files: comma-separated codes in which a run of
// consecutive codes sharing a prefix may be written as a range ("A-1~A-3" for ).
//
// A range item is read by positions: P = its first '-', T = the first '~' at or after P,
// Q = the first '-' at or after T. The prefix is the item up to and including P, the first
// number lies between P and T, the last number after Q (numbers read by StringToInt,
// written by IntToString); the text between T and Q is ignored. Malformed items never fail:
// they expand by that rule, often to nothing or to a code numbered 0.
//
// A range may name billions of codes, so what the ranges of one list expand to (their codes
// with the comma behind each, as ExpandCodeRange gives them) is bounded: more than
// kMaxExpandedCodeListLength characters are refused with CodeListTooLong instead of
// exhausting memory. Plain items are copied whatever their length, since they never make
// the list longer: an expanded list is at most that bound longer than the list it came from.
// No state; any thread may call these.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace Qarnel::Utilities {

// The most characters that the ranges of one list may expand to.
inline constexpr std::size_t kMaxExpandedCodeListLength = std::size_t{1} << 22;

// Thrown when the ranges of a list would expand past kMaxExpandedCodeListLength.
class CodeListTooLong : public std::length_error {
 public:
  CodeListTooLong();
};

// Rewrites `codes` so that every range item is spelled out code by code, in item order
// (duplicates and empty items stay), separated by ','. Throws CodeListTooLong, leaving
// `codes` as it was, when its ranges together expand past the bound.
void ExpandCodeList(std::wstring& codes);

// Returns the codes of one range item, each followed by ',' ("" for an empty range).
// Throws CodeListTooLong when they come to more than the bound.
std::wstring ExpandCodeRange(const std::wstring& item);

// Appends to `out` the maximal runs of characters of `text` that are not in the set
// `delimiters`; `out`'s earlier items stay in front.
void TokenizeString(const std::wstring& text, std::vector<std::wstring>& out,
                    const std::wstring& delimiters);

}  // namespace Qarnel::Utilities
