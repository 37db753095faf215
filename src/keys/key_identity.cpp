#include "keys/key_identity.h"

#include "host/barrier.h"
#include "host/r_types.h"
#include "keys/utf8_text.h"

#include <cstring>

namespace corvelle {

namespace {

bool plain_without_attributes(SEXP x) { return !ALTREP(x) && !has_any_attribute(x); }

// Whether identical() compares a and b without allocating or calling
// other R code: vectors of numbers held in memory, without attributes.
bool compared_in_place(SEXP a, SEXP b) {
    return is_number_type(TYPEOF(a)) && TYPEOF(b) == TYPEOF(a) && plain_without_attributes(a) &&
           plain_without_attributes(b);
}

// identical() of two one-string vectors without attributes, told without
// R: the same string object, or two strings of the same key text (see
// key_text()). -1 for other values.
int scalar_strings_identical(SEXP a, SEXP b) {
    if (TYPEOF(a) != STRSXP || TYPEOF(b) != STRSXP || ALTREP(a) || ALTREP(b) || XLENGTH(a) != 1 ||
        XLENGTH(b) != 1 || has_any_attribute(a) || has_any_attribute(b)) {
        return -1;
    }
    return same_key_text(STRING_ELT(a, 0), STRING_ELT(b, 0)) && is_s4(a) == is_s4(b);
}

// Copies of keys for identical() to compare outside a UTF-8 locale, where
// it reads native text through the locale: native text whose key text is
// UTF-8 marked UTF-8, so that identical() gives the answer it gives in a
// UTF-8 locale (latin1, UTF-8 and ASCII text it reads alike in every
// locale). A value with no such text is returned itself, and only the
// parts on the way to one are copied. These functions call R (they
// allocate); each returns its result unprotected.
SEXP text_as_utf8(SEXP x);

// The string c as identical() is to compare it.
SEXP string_as_utf8(SEXP c) {
    if (c == NA_STRING || encoding_bits(c) != 0) return c;
    // Native text is its own bytes, marked or not: no scratch.
    const KeyText text = key_text(c, nullptr);
    if (text.mark != kUtf8Mask) return c;
    return Rf_mkCharLenCE(text.data, LENGTH(c), CE_UTF8);
}

// The copy of a value, made when its first part changes and protected in
// the slot reserved for it.
struct CopyOnChange {
    SEXP original;
    PROTECT_INDEX slot;
    SEXP copy = nullptr;

    SEXP made() {
        if (copy == nullptr) {
            copy = Rf_shallow_duplicate(original);
            R_Reprotect(copy, slot);
        }
        return copy;
    }
    void adopt(SEXP made_elsewhere) {
        copy = made_elsewhere;
        R_Reprotect(copy, slot);
    }
    SEXP result() const { return copy == nullptr ? original : copy; }
};

// Sets on the copy the attributes whose values change; identical()
// compares attributes as a set, so their order does not matter.
void attributes_as_utf8(CopyOnChange& value) {
    if (!has_any_attribute(value.original)) return;
    for_each_attribute(value.original, [&value](SEXP tag, SEXP attribute) {
        SEXP changed = Rf_protect(text_as_utf8(attribute));
        if (changed != attribute) Rf_setAttrib(value.made(), tag, changed);
        Rf_unprotect(1);
    });
}

template <typename Parts>
SEXP copied_as_utf8(SEXP x, Parts parts) {
    R_CheckStack();
    CopyOnChange value{x, 0};
    R_ProtectWithIndex(R_NilValue, &value.slot);
    parts(value);
    attributes_as_utf8(value);
    Rf_unprotect(1);
    return value.result();
}

SEXP vector_as_utf8(SEXP x) {
    return copied_as_utf8(x, [x](CopyOnChange& value) {
        const R_xlen_t n = XLENGTH(x);
        const bool strings = TYPEOF(x) == STRSXP;
        for (R_xlen_t i = 0; i < n; ++i) {
            SEXP part = strings ? STRING_ELT(x, i) : VECTOR_ELT(x, i);
            SEXP changed = Rf_protect(strings ? string_as_utf8(part) : text_as_utf8(part));
            if (changed != part) {
                if (strings) {
                    SET_STRING_ELT(value.made(), i, changed);
                } else {
                    SET_VECTOR_ELT(value.made(), i, changed);
                }
            }
            Rf_unprotect(1);
        }
    });
}

bool is_pairlist_cell(SEXP x) {
    const int type = TYPEOF(x);
    return type == LISTSXP || type == LANGSXP || type == DOTSXP;
}

// The heads of every cell (identical() compares heads and tags, and tags
// are symbols), and the first cell's attributes.
SEXP pairlist_as_utf8(SEXP x) {
    return copied_as_utf8(x, [x](CopyOnChange& value) {
        SEXP copied_cell = nullptr;
        R_xlen_t index = 0;
        for (SEXP cell = x; is_pairlist_cell(cell); cell = CDR(cell), ++index) {
            SEXP head = CAR(cell);
            SEXP changed = Rf_protect(text_as_utf8(head));
            if (changed != head) {
                if (copied_cell == nullptr) copied_cell = Rf_nthcdr(value.made(), index);
                SETCAR(copied_cell, changed);
            }
            Rf_unprotect(1);
            if (copied_cell != nullptr) copied_cell = CDR(copied_cell);
        }
    });
}

// Formals and body (the expression, not byte code, which identical()
// ignores); the environment is the closure's own.
SEXP closure_as_utf8(SEXP x) {
    return copied_as_utf8(x, [x](CopyOnChange& value) {
        SEXP formals = closure_formals(x);
        SEXP body = R_ClosureExpr(x);
        SEXP new_formals = Rf_protect(text_as_utf8(formals));
        SEXP new_body = Rf_protect(text_as_utf8(body));
        if (new_formals != formals || new_body != body) {
#ifdef CORVELLE_R_API_4_5
            SEXP copy = R_mkClosure(new_formals, new_body, closure_environment(x));
            value.adopt(copy);
            for_each_attribute(
                x, [copy](SEXP tag, SEXP attribute) { Rf_setAttrib(copy, tag, attribute); });
            // A fresh closure: the S4 bit is set on it, not on a copy.
            if (is_s4(x)) value.adopt(Rf_asS4(copy, TRUE, 0));
#else
            SEXP copy = value.made();
            SET_FORMALS(copy, new_formals);
            SET_BODY(copy, new_body);
#endif
        }
        Rf_unprotect(2);
    });
}

SEXP text_as_utf8(SEXP x) {
    switch (TYPEOF(x)) {
    case CHARSXP:
        return string_as_utf8(x);
    case STRSXP:
    case VECSXP:
    case EXPRSXP:
        return vector_as_utf8(x);
    case LISTSXP:
    case LANGSXP:
    case DOTSXP:
        return pairlist_as_utf8(x);
    case CLOSXP:
        return closure_as_utf8(x);
    case LGLSXP:
    case INTSXP:
    case REALSXP:
    case CPLXSXP:
    case RAWSXP:
    case S4SXP:
        if (!has_any_attribute(x)) return x;
        return copied_as_utf8(x, [](CopyOnChange&) {});
    default:
        // Symbols, environments and other references, promises, byte code.
        return x;
    }
}

// identical(a, b), with strings compared by their key texts. Keys of one
// code have strings of the same key texts, so where identical() says yes
// the answer is yes; where it says no it may have read native text
// through a locale that is not UTF-8, and is asked again with that text
// marked (in a UTF-8 locale the second answer is the first).
bool identical_keys(SEXP a, SEXP b) {
    if (R_compute_identical(a, b, 0)) return true;
    SEXP x = Rf_protect(text_as_utf8(a));
    SEXP y = Rf_protect(text_as_utf8(b));
    const bool same = (x != a || y != b) && R_compute_identical(x, y, 0);
    Rf_unprotect(2);
    return same;
}

}  // namespace

bool sexp_eq::different_objects(SEXP a, SEXP b) {
    const int strings = scalar_strings_identical(a, b);
    if (strings >= 0) return strings == 1;
    if (compared_in_place(a, b)) return R_compute_identical(a, b, 0) != 0;
    bool same = false;
    unwind_protect([a, b, &same]() { same = identical_keys(a, b); });
    return same;
}

}  // namespace corvelle
