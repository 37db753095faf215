#include "keys/stored_numbers.h"

#include "host/barrier.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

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
        SEXP value = alloc_vector(INTSXP, 1);
        INTEGER(value)[0] = static_cast<int>(number);
        return value;
    }
    const double number = std::strtod(digits, &end);
    if (*end != '\0' || errno == ERANGE) return nullptr;
    SEXP value = alloc_vector(REALSXP, 1);
    REAL(value)[0] = number;
    return value;
}

}  // namespace

SEXP read_stored_numbers(SEXP stored) {
    if (TYPEOF(stored) != VECSXP) {
        throw Error(ErrorKind::argument, "the stored entries to read must be a list");
    }
    const R_xlen_t n = XLENGTH(stored);
    SEXP result = Rf_protect(alloc_vector(VECSXP, 2));
    SEXP values = alloc_vector(VECSXP, n);
    SET_VECTOR_ELT(result, 0, values);
    std::vector<int> left;
    for (R_xlen_t i = 0; i < n; ++i) {
        SEXP element = VECTOR_ELT(stored, i);
        if (element == R_NilValue) continue;
        SEXP value = read_number(element);
        if (value == nullptr) {
            SET_VECTOR_ELT(values, i, element);
            left.push_back(static_cast<int>(i + 1));
        } else {
            SET_VECTOR_ELT(values, i, value);
        }
    }
    SEXP positions = alloc_vector(INTSXP, static_cast<R_xlen_t>(left.size()));
    if (!left.empty()) std::memcpy(INTEGER(positions), left.data(), left.size() * sizeof(int));
    SET_VECTOR_ELT(result, 1, positions);
    Rf_unprotect(1);
    return result;
}

}  // namespace corvelle
