// Strings that identical() calls equal although their bytes differ: the
// same text marked latin1, marked UTF-8, or left in the native encoding.
// R compares such strings through their UTF-8 form, so keys are hashed
// through it too.
#ifndef CORVELLE_KEYS_UTF8_TEXT_H
#define CORVELLE_KEYS_UTF8_TEXT_H

#include "host/r_api.h"

#include <string>

namespace corvelle {

// The UTF-8 form of a string marked latin1 (which R reads as Windows-1252)
// or of a native string in a locale that is not UTF-8, converted as R's
// translateCharUTF8() does, bytes that do not convert written as "<xx>".
// Uses no R memory and runs no R code. False when the conversion is not
// available; `out` is then unspecified.
bool to_utf8(SEXP c, bool latin1, std::string& out);

// Whether the session's character type locale is UTF-8 now (it can change
// with Sys.setlocale()).
bool utf8_locale();

}  // namespace corvelle

#endif
