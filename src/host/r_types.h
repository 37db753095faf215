// R's six atomic vector types as C++ types: the one place that says which
// C++ type holds an element of each, how it is read and written, and which
// types are numbers (compared and hashed bit by bit, after folding for
// doubles) rather than strings (references to R's cached CHARSXPs).
//
// Code that does one thing per atomic type writes it once, as a generic
// lambda over the type's traits, and `visit_atomic` picks the instance: a
// switch the compiler inlines like a hand-written one, so the element
// hashing and comparing paths pay nothing for it.
#ifndef CORVELLE_HOST_R_TYPES_H
#define CORVELLE_HOST_R_TYPES_H

#include "host/r_api.h"

#include <cstddef>

#include <utility>

namespace corvelle {

// The traits of one atomic type: `element` (the C++ type of an element),
// `ro` (the elements, read only; may run ALTREP methods), `set` (writes
// element i), and `get_region` for the numbers, which copies elements out
// without expanding an ALTREP vector. `folded`: the values whose bits differ
// while identical() calls them the same (0 and -0, the NaNs) are folded
// before hashing.
template <int Type>
struct AtomicType;

template <>
struct AtomicType<LGLSXP> {
    static constexpr int type = LGLSXP;
    static constexpr bool folded = false;
    using element = int;
    static const element* ro(SEXP x) { return LOGICAL_RO(x); }
    static void set(SEXP x, R_xlen_t i, element v) { LOGICAL(x)[i] = v; }
    static R_xlen_t get_region(SEXP x, R_xlen_t i, R_xlen_t n, element* buf) {
        return LOGICAL_GET_REGION(x, i, n, buf);
    }
};

template <>
struct AtomicType<INTSXP> {
    static constexpr int type = INTSXP;
    static constexpr bool folded = false;
    using element = int;
    static const element* ro(SEXP x) { return INTEGER_RO(x); }
    static void set(SEXP x, R_xlen_t i, element v) { INTEGER(x)[i] = v; }
    static R_xlen_t get_region(SEXP x, R_xlen_t i, R_xlen_t n, element* buf) {
        return INTEGER_GET_REGION(x, i, n, buf);
    }
};

template <>
struct AtomicType<REALSXP> {
    static constexpr int type = REALSXP;
    static constexpr bool folded = true;
    using element = double;
    static const element* ro(SEXP x) { return REAL_RO(x); }
    static void set(SEXP x, R_xlen_t i, element v) { REAL(x)[i] = v; }
    static R_xlen_t get_region(SEXP x, R_xlen_t i, R_xlen_t n, element* buf) {
        return REAL_GET_REGION(x, i, n, buf);
    }
};

template <>
struct AtomicType<CPLXSXP> {
    static constexpr int type = CPLXSXP;
    static constexpr bool folded = true;
    using element = Rcomplex;
    static const element* ro(SEXP x) { return COMPLEX_RO(x); }
    static void set(SEXP x, R_xlen_t i, element v) { COMPLEX(x)[i] = v; }
    static R_xlen_t get_region(SEXP x, R_xlen_t i, R_xlen_t n, element* buf) {
        return COMPLEX_GET_REGION(x, i, n, buf);
    }
};

template <>
struct AtomicType<RAWSXP> {
    static constexpr int type = RAWSXP;
    static constexpr bool folded = false;
    using element = Rbyte;
    static const element* ro(SEXP x) { return RAW_RO(x); }
    static void set(SEXP x, R_xlen_t i, element v) { RAW(x)[i] = v; }
    static R_xlen_t get_region(SEXP x, R_xlen_t i, R_xlen_t n, element* buf) {
        return RAW_GET_REGION(x, i, n, buf);
    }
};

template <>
struct AtomicType<STRSXP> {
    static constexpr int type = STRSXP;
    static constexpr bool folded = false;
    using element = SEXP;
    static const element* ro(SEXP x) { return STRING_PTR_RO(x); }
    static void set(SEXP x, R_xlen_t i, element v) { SET_STRING_ELT(x, i, v); }
};

// Whether `type` is one of the six atomic vector types.
constexpr bool is_atomic_type(int type) {
    return type == LGLSXP || type == INTSXP || type == REALSXP || type == CPLXSXP ||
           type == RAWSXP || type == STRSXP;
}

// Whether `type` is an atomic type of numbers: all but strings.
constexpr bool is_number_type(int type) { return is_atomic_type(type) && type != STRSXP; }

// Calls f(AtomicType<type>{}) and returns what it returns; for any type
// that is not atomic, calls otherwise() instead. Every branch returns the
// same type.
template <typename F, typename Otherwise>
[[gnu::always_inline]] inline decltype(auto) visit_atomic_or(int type, F&& f,
                                                             Otherwise&& otherwise) {
    switch (type) {
    case LGLSXP:
        return f(AtomicType<LGLSXP>{});
    case INTSXP:
        return f(AtomicType<INTSXP>{});
    case REALSXP:
        return f(AtomicType<REALSXP>{});
    case CPLXSXP:
        return f(AtomicType<CPLXSXP>{});
    case RAWSXP:
        return f(AtomicType<RAWSXP>{});
    case STRSXP:
        return f(AtomicType<STRSXP>{});
    default:
        return otherwise();
    }
}

// The same for a type known to be atomic (is_atomic_type): strings are the
// last case, so there is no branch for anything else.
template <typename F>
[[gnu::always_inline]] inline decltype(auto) visit_atomic(int type, F&& f) {
    switch (type) {
    case LGLSXP:
        return f(AtomicType<LGLSXP>{});
    case INTSXP:
        return f(AtomicType<INTSXP>{});
    case REALSXP:
        return f(AtomicType<REALSXP>{});
    case CPLXSXP:
        return f(AtomicType<CPLXSXP>{});
    case RAWSXP:
        return f(AtomicType<RAWSXP>{});
    default:  // STRSXP
        return f(AtomicType<STRSXP>{});
    }
}

// Where an atomic vector's elements lie (read-only), and the width of one.
inline const void* elements_of(SEXP vector, int type) {
    return visit_atomic(type, [vector](auto t) { return static_cast<const void*>(t.ro(vector)); });
}

inline std::size_t element_width(int type) {
    return visit_atomic(type, [](auto t) { return sizeof(typename decltype(t)::element); });
}

// A new vector of length one holding the element at `element` (a value of
// the type's element type), unprotected. R's allocator may raise an R
// error: only where nothing owns anything, or inside unwind_protect().
inline SEXP new_scalar(int type, const void* element) {
    const SEXP s = Rf_allocVector(static_cast<SEXPTYPE>(type), 1);
    visit_atomic(type, [s, element](auto t) {
        t.set(s, 0, *static_cast<const typename decltype(t)::element*>(element));
    });
    return s;
}

}  // namespace corvelle

#endif
