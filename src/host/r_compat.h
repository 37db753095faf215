// The parts of an R object that R's API reaches differently from one R
// version to the next: a closure's formals and environment, an object's
// attributes, a string's declared encoding. R 4.5 and 4.6 added API calls
// for these and dropped the older accessors (ATTRIB, LEVELS, OBJECT,
// CLOENV, FORMALS) from their headers; older versions have only those. The
// rest of the package uses the functions here, so the choice is made once,
// at compile time, and a key is written with the same bytes on every R.
#ifndef CORVELLE_HOST_R_COMPAT_H
#define CORVELLE_HOST_R_COMPAT_H

#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif

#include <Rinternals.h>
#include <Rversion.h>

#include <utility>

#if R_VERSION >= R_Version(4, 5, 0)
#define CORVELLE_R_API_4_5 1
#endif
#if R_VERSION >= R_Version(4, 6, 0)
#define CORVELLE_R_API_4_6 1
#endif

namespace corvelle {

// The encoding bits of a string's general-purpose bits, as R's memory
// manager defines them and R's serialization format writes them.
constexpr int kBytesMask = 1 << 1;
constexpr int kLatin1Mask = 1 << 2;
constexpr int kUtf8Mask = 1 << 3;
constexpr int kAsciiMask = 1 << 6;
constexpr int kEncodingMask = kBytesMask | kLatin1Mask | kUtf8Mask | kAsciiMask;

inline SEXP closure_formals(SEXP f) {
#ifdef CORVELLE_R_API_4_5
    return R_ClosureFormals(f);
#else
    return FORMALS(f);
#endif
}

inline SEXP closure_environment(SEXP f) {
#ifdef CORVELLE_R_API_4_5
    return R_ClosureEnv(f);
#else
    return CLOENV(f);
#endif
}

inline bool has_any_attribute(SEXP x) {
#ifdef CORVELLE_R_API_4_5
    return ANY_ATTRIB(x) != 0;
#else
    return ATTRIB(x) != R_NilValue;
#endif
}

// The object bit (a class attribute is set) and the S4 bit.
inline bool is_object(SEXP x) { return Rf_isObject(x) != FALSE; }
inline bool is_s4(SEXP x) { return Rf_isS4(x) != FALSE; }

// Calls visit(tag, value) for each attribute of x, in the order R keeps
// them. Row names come as R stores them (possibly in compact form), not
// expanded as getAttrib() gives them.
template <typename Visit>
void for_each_attribute(SEXP x, Visit&& visit) {
#ifdef CORVELLE_R_API_4_6
    auto call = [](SEXP tag, SEXP value, void* data) -> SEXP {
        (*static_cast<Visit*>(data))(tag, value);
        return nullptr;  // go on to the next attribute
    };
    R_mapAttrib(x, call, &visit);
#else
    for (SEXP cell = ATTRIB(x); cell != R_NilValue && TYPEOF(cell) == LISTSXP; cell = CDR(cell)) {
        visit(TAG(cell), CAR(cell));
    }
#endif
}

// The first attribute cell, only as an address to ask the cache for ahead
// of time; R NULL where R gives no access to it (R 4.6 and later), and the
// prefetch is then skipped.
inline SEXP attribute_cells_for_prefetch(SEXP x) {
#ifdef CORVELLE_R_API_4_6
    (void)x;
    return R_NilValue;
#else
    return ATTRIB(x);
#endif
}

// The encoding bits of the string c (a CHARSXP): at most one of ASCII,
// UTF-8, latin1 and bytes, since R marks ASCII text as nothing else, and 0
// for a native string and for NA.
inline int encoding_bits(SEXP c) {
#ifdef CORVELLE_R_API_4_5
    if (c == NA_STRING) return 0;
    if (Rf_charIsASCII(c)) return kAsciiMask;
    switch (Rf_getCharCE(c)) {
    case CE_UTF8:
        return kUtf8Mask;
    case CE_LATIN1:
        return kLatin1Mask;
    case CE_BYTES:
        return kBytesMask;
    default:
        return 0;
    }
#else
    return LEVELS(c) & kEncodingMask;
#endif
}

}  // namespace corvelle

#endif
