#include "keys/stored_numbers.h"

#include "host/barrier.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace corvelle {

namespace {

// The longest number text the writer makes: "%.17g" of a double is at most
// 24 characters ("-1.2345678901234567e-308"), "%d" of an integer 11.
constexpr std::size_t longest_number_text = 24;

// Digits with no leading zero, or the single digit 0: the form "%d" and
// "%.17g" give a whole number.
bool canonical_digits(const char* first, std::size_t count) {
    if (count == 0 || std::strspn(first, "0123456789") != count) return false;
    return first[0] != '0' || count == 1;
}

// An integer as "%d" writes it, within R's integers (INT_MIN is NA).
bool read_integer(const char* text, std::size_t size, int* out) {
    const bool negative = text[0] == '-';
    const char* first = text + (negative ? 1 : 0);
    const std::size_t count = size - (negative ? 1 : 0);
    if (count > 10 || !canonical_digits(first, count)) return false;
    if (negative && first[0] == '0') return false;  // "-0" is written "0"
    long long number = 0;
    for (const char* c = first; *c != '\0'; ++c) number = number * 10 + (*c - '0');
    if (number > 2147483647LL) return false;
    *out = static_cast<int>(negative ? -number : number);
    return true;
}

// A double as R's sprintf("%.17g") writes it: "Inf" and "-Inf" for the
// infinities, C's "%.17g" for every finite number (one text per double,
// which strtod() reads back exactly), never NaN.
bool read_double(const char* text, std::size_t size, double* out) {
    if (std::strcmp(text, "Inf") == 0 || std::strcmp(text, "-Inf") == 0) {
        *out = text[0] == '-' ? -HUGE_VAL : HUGE_VAL;
        return true;
    }
    const bool negative = text[0] == '-';
    const char* first = text + (negative ? 1 : 0);
    const std::size_t count = size - (negative ? 1 : 0);
    // Whole numbers of at most 15 digits, the commonest, are exact in a
    // double read digit by digit, and "%.17g" writes them as their digits
    // ("-0" included).
    if (count <= 15 && std::strspn(first, "0123456789") == count) {
        if (!canonical_digits(first, count)) return false;
        long long whole = 0;
        for (const char* c = first; *c != '\0'; ++c) whole = whole * 10 + (*c - '0');
        const double number = static_cast<double>(whole);
        *out = negative ? -number : number;
        return true;
    }
    if (std::strspn(text, "0123456789-+.e") != size) return false;
    char* end = nullptr;
    const double number = std::strtod(text, &end);
    if (*end != '\0' || !std::isfinite(number)) return false;
    // Written back, it must be the same text: "1e5", "007", "5.70" and a
    // text rounded on reading are other programs' forms.
    char written[32];
    const int length = std::snprintf(written, sizeof written, "%.17g", number);
    if (length <= 0 || static_cast<std::size_t>(length) != size ||
        std::memcmp(written, text, size) != 0) {
        return false;
    }
    *out = number;
    return true;
}

// The value one stored string holds, or nullptr when it is not a number
// text the writer makes. It allocates through R directly: called only
// inside one unwind_protect, where no C++ owner is live.
SEXP read_number(SEXP stored) {
    if (TYPEOF(stored) != STRSXP || XLENGTH(stored) != 1) return nullptr;
    SEXP text = STRING_ELT(stored, 0);
    if (text == NA_STRING) return nullptr;
    const char* chars = CHAR(text);
    const std::size_t size = static_cast<std::size_t>(LENGTH(text));
    if (size <= 4 || size > 4 + longest_number_text || std::strncmp(chars, "CV1", 3) != 0)
        return nullptr;
    const char* number_text = chars + 4;
    if (chars[3] == 'i') {
        int number = 0;
        return read_integer(number_text, size - 4, &number) ? Rf_ScalarInteger(number) : nullptr;
    }
    if (chars[3] == 'd') {
        double number = 0;
        return read_double(number_text, size - 4, &number) ? Rf_ScalarReal(number) : nullptr;
    }
    return nullptr;
}

}  // namespace

SEXP read_stored_numbers(SEXP stored) {
    if (TYPEOF(stored) != VECSXP) {
        throw Error(ErrorKind::argument, "the stored entries to read must be a list");
    }
    // One barrier for the whole list, not one per value: the values are
    // R scalars, one allocation each.
    return unwind_protect([stored]() {
        const R_xlen_t n = XLENGTH(stored);
        SEXP result = Rf_protect(Rf_allocVector(VECSXP, 2));
        SEXP values = Rf_allocVector(VECSXP, n);
        SET_VECTOR_ELT(result, 0, values);
        SEXP left = Rf_protect(Rf_allocVector(INTSXP, n));
        R_xlen_t count = 0;
        for (R_xlen_t i = 0; i < n; ++i) {
            SEXP element = VECTOR_ELT(stored, i);
            if (element == R_NilValue) continue;
            SEXP value = read_number(element);
            if (value == nullptr) {
                SET_VECTOR_ELT(values, i, element);
                INTEGER(left)[count++] = static_cast<int>(i + 1);
            } else {
                SET_VECTOR_ELT(values, i, value);
            }
        }
        SEXP positions = Rf_allocVector(INTSXP, count);
        if (count != 0)
            std::memcpy(INTEGER(positions), INTEGER(left),
                        static_cast<std::size_t>(count) * sizeof(int));
        SET_VECTOR_ELT(result, 1, positions);
        Rf_unprotect(2);
        return result;
    });
}

}  // namespace corvelle
