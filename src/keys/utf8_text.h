// Strings that identical() calls equal although their bytes differ: the
// same text marked latin1, marked UTF-8, or left in the native encoding.
// R compares such strings through their UTF-8 form, so keys are hashed
// through it too; but never through the session's locale, which can change
// while a map holds the key (see KeyWriter::write_chars).
#ifndef CORVELLE_KEYS_UTF8_TEXT_H
#define CORVELLE_KEYS_UTF8_TEXT_H

#include "host/r_api.h"

#include <cstddef>
#include <string>

namespace corvelle {

// The UTF-8 form of a string marked latin1 (which R reads as Windows-1252),
// converted as R's translateCharUTF8() does, bytes that do not convert
// (the five Windows-1252 leaves undefined) written as "<xx>". Uses no R
// memory and runs no R code. False when the conversion is not available;
// `out` is then unspecified.
bool latin1_to_utf8(SEXP c, std::string& out);

// Whether the bytes are well-formed UTF-8.
bool valid_utf8(const char* bytes, std::size_t n) noexcept;

// Whether every byte is ASCII.
bool all_ascii(const char* bytes, std::size_t n) noexcept;

}  // namespace corvelle

#endif
