#include "keys/key_sources.h"

#include "host/barrier.h"
#include "host/r_types.h"
#include "keys/same_number.h"

#include <cmath>
#include <cstring>

namespace corvelle {

namespace {

enum class Answer { no, yes, ask_identical };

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
    return visit_atomic(type, [element, stored](auto t) {
        using T = decltype(t);
        using Element = typename T::element;
        const Element a = *static_cast<const Element*>(element);
        if constexpr (T::type == STRSXP) {
            // R keeps one object per text and encoding, so the same address
            // is the same string; different ones may still be the same text
            // in two encodings, which identical() compares as text.
            return a == STRING_ELT(stored, 0) ? Answer::yes : Answer::ask_identical;
        } else {
            return same_value(a, T::ro(stored)[0]) ? Answer::yes : Answer::no;
        }
    });
}

}  // namespace

bool is_plain_atomic(SEXP x) {
    if (!is_atomic_type(TYPEOF(x))) return false;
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
