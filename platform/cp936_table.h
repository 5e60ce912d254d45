// Code page 936 (GBK) as Windows has it: the code point of every byte and byte pair, in a
// table that scripts/gen_cp936_table.cc generates into platform/cp936_table.cc. Read-only
// data, safe from any thread. Only the code-page layer reads it.
#pragma once

namespace platform {

// Pairs: a lead byte 81..FE, then a trail byte 40..FE (the column of 7F, which is no trail
// byte, holds 0).
inline constexpr unsigned kCp936FirstLead = 0x81;
inline constexpr unsigned kCp936Leads = 0xFE - 0x81 + 1;
inline constexpr unsigned kCp936FirstTrail = 0x40;
inline constexpr unsigned kCp936Trails = 0xFE - 0x40 + 1;

// The code point of each byte 80..FF alone, 0 when it has none (80 is the euro sign, FF
// U+F8F5; every other byte there is a lead byte).
extern const char16_t kCp936Bytes[0x80];
// The code point of each pair, 0 when code page 936 leaves it unassigned.
extern const char16_t kCp936Pairs[kCp936Leads][kCp936Trails];

}  // namespace platform
