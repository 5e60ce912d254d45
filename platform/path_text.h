// File-system names between the bytes the system holds and the library's wide text, without
// loss in either direction. Linux names are any bytes but '/' and NUL, mostly UTF-8 but not
// always: a name written by another program, copied from another system or made in another
// locale may hold bytes that no UTF-8 text has.
//
// - Bytes to wide: every well-formed UTF-8 sequence becomes its code point; every byte that is
//   not part of one (0x80..0xFF) becomes U+DC80..U+DCFF, the low surrogate U+DC00 plus the
//   byte, which no well-formed text holds. So PathToBytes(PathFromBytes(b)) == b for any b.
// - Wide to bytes: U+DC80..U+DCFF become their byte again; everything else is UTF-8 as
//   platform/unicode.h writes it (so other surrogates and values above U+10FFFF, which no
//   name from the file system gives, become U+FFFD).
// Every place where a path crosses between the file system and wide text goes through these
// two functions. They are pure and safe to call from several threads.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Returns the wide form of the file-system name `bytes`.
std::wstring PathFromBytes(std::string_view bytes);

// Returns the file-system bytes of the wide path `path`.
std::string PathToBytes(std::wstring_view path);

}  // namespace platform
