#include "keys/key_sources.h"

#include "host/barrier.h"

#include <cmath>
#include <cstring>

namespace corvelle {

namespace {

enum class Answer { no, yes, ask_identical };

// Numbers as identical() compares them (flags 0): with ==, so 0 meets -0,
// except that NA meets only NA, and any other NaN any other NaN.
bool same_double(double a, double b) {
    if (a == b) return true;
    if (!std::isnan(a) || !std::isnan(b)) return false;
    return (R_IsNA(a) != 0) == (R_IsNA(b) != 0);
}

Answer same_element(int type, const void* element, SEXP stored) {
    // Of another type, with attributes or the object or S4 bit, the stored
    // key is never identical to a bare scalar.
    if (TYPEOF(stored) != type || has_any_attribute(stored) || is_object(stored) || is_s4(stored)) {
        return Answer::no;
    }
    // Its length, like its element, may have to be computed by R code,
    // which may fail: identical() decides, behind the barrier.
    if (ALTREP(stored)) return Answer::ask_identical;
    if (XLENGTH(stored) != 1) return Answer::no;
    bool same = false;
    switch (type) {
    case LGLSXP:
        same = *static_cast<const int*>(element) == LOGICAL_RO(stored)[0];
        break;
    case INTSXP:
        same = *static_cast<const int*>(element) == INTEGER_RO(stored)[0];
        break;
    case RAWSXP:
        same = *static_cast<const Rbyte*>(element) == RAW_RO(stored)[0];
        break;
    case REALSXP:
        same = same_double(*static_cast<const double*>(element), REAL_RO(stored)[0]);
        break;
    case CPLXSXP: {
        const Rcomplex a = *static_cast<const Rcomplex*>(element);
        const Rcomplex b = COMPLEX_RO(stored)[0];
        same = same_double(a.r, b.r) && same_double(a.i, b.i);
        break;
    }
    default:  // STRSXP
        // R keeps one object per text and encoding, so the same address is
        // the same string; different ones may still be the same text in
        // two encodings, which identical() compares as text.
        if (*static_cast<const SEXP*>(element) == STRING_ELT(stored, 0)) return Answer::yes;
        return Answer::ask_identical;
    }
    return same ? Answer::yes : Answer::no;
}

const void* elements_of(SEXP vector, int type) {
    switch (type) {
    case LGLSXP:
        return LOGICAL_RO(vector);
    case INTSXP:
        return INTEGER_RO(vector);
    case REALSXP:
        return REAL_RO(vector);
    case CPLXSXP:
        return COMPLEX_RO(vector);
    case RAWSXP:
        return RAW_RO(vector);
    default:  // STRSXP
        return STRING_PTR_RO(vector);
    }
}

std::size_t element_width(int type) {
    switch (type) {
    case LGLSXP:
    case INTSXP:
        return sizeof(int);
    case REALSXP:
        return sizeof(double);
    case CPLXSXP:
        return sizeof(Rcomplex);
    case RAWSXP:
        return sizeof(Rbyte);
    default:  // STRSXP
        return sizeof(SEXP);
    }
}

}  // namespace

bool is_plain_atomic(SEXP x) {
    switch (TYPEOF(x)) {
    case LGLSXP:
    case INTSXP:
    case REALSXP:
    case CPLXSXP:
    case STRSXP:
    case RAWSXP:
        break;
    default:
        return false;
    }
    if (!has_any_attribute(x)) return true;
    bool names_only = true;
    for_each_attribute(
        x, [&names_only](SEXP tag, SEXP) { names_only = names_only && tag == R_NamesSymbol; });
    return names_only;
}

ElementKeys::ElementKeys(SEXP vector) : type_(TYPEOF(vector)), width_(element_width(type_)) {
    // An ordinary vector gives its length and elements without running
    // anything; an ALTREP one runs its class's methods for both, which may
    // allocate or fail on the way.
    if (ALTREP(vector)) {
        unwind_protect([this, vector]() {
            n_ = XLENGTH(vector);
            data_ = elements_of(vector, type_);
        });
    } else {
        n_ = XLENGTH(vector);
        data_ = elements_of(vector, type_);
    }
}

bool ElementKeys::same(R_xlen_t i, SEXP stored) const {
    switch (same_element(type_, at(i), stored)) {
    case Answer::yes:
        return true;
    case Answer::no:
        return false;
    case Answer::ask_identical:
        break;
    }
    const SEXP probe = Rf_protect(scalar(i));
    const bool same = sexp_eq()(probe, stored);
    Rf_unprotect(1);
    return same;
}

namespace {

SEXP new_scalar(int type, const void* element) {
    const SEXP s = Rf_allocVector(static_cast<SEXPTYPE>(type), 1);
    switch (type) {
    case LGLSXP:
        LOGICAL(s)[0] = *static_cast<const int*>(element);
        break;
    case INTSXP:
        INTEGER(s)[0] = *static_cast<const int*>(element);
        break;
    case REALSXP:
        REAL(s)[0] = *static_cast<const double*>(element);
        break;
    case CPLXSXP:
        COMPLEX(s)[0] = *static_cast<const Rcomplex*>(element);
        break;
    case RAWSXP:
        RAW(s)[0] = *static_cast<const Rbyte*>(element);
        break;
    default:  // STRSXP
        SET_STRING_ELT(s, 0, *static_cast<const SEXP*>(element));
        break;
    }
    return s;
}

}  // namespace

SEXP ElementKeys::scalar(R_xlen_t i) const {
    const int type = type_;
    const void* element = at(i);
    return unwind_protect([type, element]() { return new_scalar(type, element); });
}

void ElementKeys::keys_into(SEXP list, R_xlen_t first) const {
    unwind_protect([this, list, first]() {
        for (R_xlen_t i = 0; i < n_; ++i) {
            if (i % kPollKeys == kPollKeys - 1) R_CheckUserInterrupt();
            SET_VECTOR_ELT(list, first + i, new_scalar(type_, at(i)));
        }
    });
}

}  // namespace corvelle
