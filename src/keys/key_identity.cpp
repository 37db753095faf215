#include "keys/key_identity.h"

#include "host/barrier.h"

#include <cstring>

namespace corvelle {

namespace {

bool plain_without_attributes(SEXP x) { return !ALTREP(x) && !has_any_attribute(x); }

// Whether identical() compares a and b without allocating or calling
// other R code: vectors of numbers held in memory, without attributes.
bool compared_in_place(SEXP a, SEXP b) {
    switch (TYPEOF(a)) {
    case LGLSXP:
    case INTSXP:
    case REALSXP:
    case CPLXSXP:
    case RAWSXP:
        return TYPEOF(b) == TYPEOF(a) && plain_without_attributes(a) && plain_without_attributes(b);
    default:
        return false;
    }
}

// identical() of two one-string vectors without attributes, when it can be
// told without R: the same string object, or two ASCII strings (which R
// compares by their bytes). -1 when R has to decide (other encodings are
// translated, which allocates).
int scalar_strings_identical(SEXP a, SEXP b) {
    if (TYPEOF(a) != STRSXP || TYPEOF(b) != STRSXP || ALTREP(a) || ALTREP(b) || XLENGTH(a) != 1 ||
        XLENGTH(b) != 1 || has_any_attribute(a) || has_any_attribute(b)) {
        return -1;
    }
    SEXP x = STRING_ELT(a, 0);
    SEXP y = STRING_ELT(b, 0);
    if (x != y) {
        if (encoding_bits(x) != kAsciiMask || encoding_bits(y) != kAsciiMask) return -1;
        if (LENGTH(x) != LENGTH(y) ||
            std::memcmp(R_CHAR(x), R_CHAR(y), static_cast<std::size_t>(LENGTH(x))) != 0) {
            return 0;
        }
    }
    return is_s4(a) == is_s4(b);
}

}  // namespace

bool sexp_eq::different_objects(SEXP a, SEXP b) {
    const int strings = scalar_strings_identical(a, b);
    if (strings >= 0) return strings == 1;
    if (compared_in_place(a, b)) return R_compute_identical(a, b, 0) != 0;
    bool same = false;
    unwind_protect([a, b, &same]() { same = R_compute_identical(a, b, 0) != 0; });
    return same;
}

}  // namespace corvelle
