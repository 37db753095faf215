#include "keys/stored_numbers.h"

#include "host/barrier.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace corvelle {

namespace {

// Only the text "%d" and "%.17g" write: anything else (spaces, hex, words
// such as Inf) goes to the R code, whose reading is the reference.
bool plain_number_text(const char* text, bool whole) {
    if (*text == '\0') return false;
    for (const char* c = text; *c != '\0'; ++c) {
        const bool digit = *c >= '0' && *c <= '9';
        const bool sign = *c == '-' || *c == '+';
        if (!(digit || (c == text && *c == '-') ||
              (!whole && (*c == '.' || *c == 'e' || *c == 'E' || sign)))) {
            return false;
        }
    }
    return true;
}

// The value one stored string holds, or nullptr when the R code decides.
// It allocates through R directly: called only inside one unwind_protect,
// where no C++ owner is live.
SEXP read_number(SEXP stored) {
    if (TYPEOF(stored) != STRSXP || XLENGTH(stored) != 1) return nullptr;
    SEXP text = STRING_ELT(stored, 0);
    if (text == NA_STRING) return nullptr;
    const char* chars = CHAR(text);
    const std::size_t size = std::strlen(chars);
    // The R reading looks at 60 characters after the tag at most.
    if (size <= 4 || size > 64 || std::strncmp(chars, "CV1", 3) != 0) return nullptr;
    const bool whole = chars[3] == 'i';
    if (!whole && chars[3] != 'd') return nullptr;
    const char* digits = chars + 4;
    if (!plain_number_text(digits, whole)) return nullptr;
    char* end = nullptr;
    errno = 0;
    if (whole) {
        const long number = std::strtol(digits, &end, 10);
        if (*end != '\0' || errno != 0 || number > INT_MAX || number <= INT_MIN) return nullptr;
        return Rf_ScalarInteger(static_cast<int>(number));
    }
    // Whole numbers of at most 15 digits, the commonest, are exact in a
    // double when read digit by digit; strtod() reads the rest.
    const bool negative = *digits == '-';
    const char* first = digits + (negative ? 1 : 0);
    const std::size_t count = std::strlen(first);
    if (count != 0 && count <= 15 && std::strspn(first, "0123456789") == count) {
        long long whole_number = 0;
        for (const char* c = first; *c != '\0'; ++c) whole_number = whole_number * 10 + (*c - '0');
        const double number = static_cast<double>(whole_number);
        return Rf_ScalarReal(negative ? -number : number);
    }
    const double number = std::strtod(digits, &end);
    if (*end != '\0' || errno == ERANGE) return nullptr;
    return Rf_ScalarReal(number);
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
