// The text a string is a key by. identical() compares strings through
// their UTF-8 form, translating native (unmarked) text through the
// session's locale, which can change while a map holds the key; a key's
// text never depends on it. Native text is read as a UTF-8 locale reads
// it, whatever the locale: the key writer hashes this text and the key
// comparison compares it (see sexp_eq), so one string is one key before
// and after Sys.setlocale().
#ifndef CORVELLE_KEYS_UTF8_TEXT_H
#define CORVELLE_KEYS_UTF8_TEXT_H

#include "host/r_api.h"

#include <cstddef>
#include <string>

namespace corvelle {

// A string's key text: its bytes and the encoding bits written with them.
// Two strings (not NA) are the same key exactly when both agree:
// - ASCII, UTF-8 and "bytes" strings: their own bytes and mark;
// - latin1 (which R reads as Windows-1252 in every locale): the UTF-8
//   form, bytes Windows-1252 leaves undefined written "<xx>" as R writes
//   them, marked ASCII when that form is ASCII;
// - native text that a UTF-8 locale reads as it is (well-formed UTF-8, or
//   what iconv() passes as UTF-8 although it is not, such as code points
//   past Unicode's end): its bytes, marked UTF-8;
// - other native text: its bytes, unmarked, a key of its own. (A UTF-8
//   locale's identical() calls it the same as marked text that spells its
//   bad bytes "<xx>", but not as native text that does: it cannot be
//   followed both ways.)
// In a UTF-8 locale this is identical()'s comparison but for that last
// case and the text of undefined latin1 bytes; other locales'
// identical() reads native text through the locale instead.
struct KeyText {
    int mark;
    const char* data;
    std::size_t size;
};

// The room the key text of a latin1 string of n bytes may need.
constexpr std::size_t converted_text_room(std::size_t n) { return 4 * n + 4; }

// The key text of c (a CHARSXP other than NA_STRING). When it is not c's
// own bytes it is written into `scratch`, which must hold
// converted_text_room(LENGTH(c)) bytes, or, for the std::string form, is
// grown to that. Uses no R memory and runs no R code.
KeyText key_text(SEXP c, char* scratch) noexcept;
KeyText key_text(SEXP c, std::string& scratch);

// Whether key_text(c) may need the scratch: latin1 text.
bool key_text_needs_scratch(SEXP c) noexcept;

// Whether the strings a and b are the same key, by their key texts.
bool same_key_text(SEXP a, SEXP b);

// The UTF-8 form of a string marked latin1, converted as R's
// translateCharUTF8() does. False when the conversion is not available;
// `out` is then unspecified.
bool latin1_to_utf8(SEXP c, std::string& out);

// Converts native text to UTF-8 through the session's locale, refusing
// (rather than spelling "<xx>", as R's translation does) any byte the
// locale cannot read: a substituted spelling would make one field of two
// different texts. Opened when first used and closed with its owner, since
// the locale may change between two calls of the package, not within one.
class NativeToUtf8 {
public:
    NativeToUtf8() = default;
    NativeToUtf8(const NativeToUtf8&) = delete;
    NativeToUtf8& operator=(const NativeToUtf8&) = delete;
    ~NativeToUtf8();

    // The UTF-8 form of n bytes of native text, in `out`; false when the
    // locale's encoding cannot read all of them (`out` is then unspecified).
    bool convert(const char* bytes, std::size_t n, std::string& out);

private:
    void* handle_ = nullptr;
    bool opened_ = false;
};

// Whether the bytes are well-formed UTF-8.
bool valid_utf8(const char* bytes, std::size_t n) noexcept;

// Whether every byte is ASCII.
bool all_ascii(const char* bytes, std::size_t n) noexcept;

}  // namespace corvelle

#endif
