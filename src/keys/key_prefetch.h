// Warming the cache for keys about to be hashed: their headers and first
// elements, and for a character vector the first string's bytes, which sit
// elsewhere. Keys of a bulk call may lie anywhere in R's heap (a list of
// keys in random order), so each would otherwise cost a miss or two when
// its turn comes; asked for a few keys ahead, the misses overlap.
#ifndef CORVELLE_KEYS_KEY_PREFETCH_H
#define CORVELLE_KEYS_KEY_PREFETCH_H

#include "host/r_api.h"

namespace corvelle {

// Every helper that prefetches is always inlined: GCC takes a function
// whose only effect is a prefetch for one without any (pure), and drops a
// call to it that it has not inlined by then, prefetch and all.
[[gnu::always_inline]] inline void prefetch_object(SEXP x) noexcept {
    __builtin_prefetch(x);
    __builtin_prefetch(reinterpret_cast<const char*>(x) + 64);
}

// The objects a key points at: a character vector's first string, a
// list's first elements (a record such as a data frame row). Needs the
// key's header in the cache to pay off, so it runs a few keys after
// prefetch_object(). ALTREP vectors are left alone: their elements may not
// exist until asked for.
[[gnu::always_inline]] inline void prefetch_key_parts(SEXP key) noexcept {
    constexpr R_xlen_t kListElements = 4;
    if (ALTREP(key)) return;
    const SEXPTYPE type = TYPEOF(key);
    if (type == STRSXP && XLENGTH(key) > 0) {
        prefetch_object(STRING_PTR_RO(key)[0]);
    } else if (type == VECSXP) {
        const R_xlen_t n = XLENGTH(key) < kListElements ? XLENGTH(key) : kListElements;
        for (R_xlen_t i = 0; i < n; ++i) prefetch_object(VECTOR_ELT(key, i));
    }
}

// For a key looked up alone, with no other key's work to overlap with:
// the objects it points at are asked for at once, and those they point at
// as soon as their headers arrive, so that hashing or identical() then
// finds them in the cache instead of waiting for each in turn. Goes two
// levels deep (a data frame row's columns, and a string column's first
// string), no further; reads nothing hashing the key would not read.
[[gnu::always_inline]] inline void prefetch_key_tree(SEXP key) noexcept {
    constexpr R_xlen_t kElements = 4;
    if (ALTREP(key)) return;
    const SEXP attributes = attribute_cells_for_prefetch(key);
    if (attributes != R_NilValue) __builtin_prefetch(attributes);
    const SEXPTYPE type = TYPEOF(key);
    if (type != STRSXP && type != VECSXP) return;
    const R_xlen_t n = XLENGTH(key) < kElements ? XLENGTH(key) : kElements;
    if (type == STRSXP) {
        for (R_xlen_t i = 0; i < n; ++i) __builtin_prefetch(STRING_PTR_RO(key)[i]);
        return;
    }
    for (R_xlen_t i = 0; i < n; ++i) __builtin_prefetch(VECTOR_ELT(key, i));
    // The second level waits for the first; the requests above are all on
    // their way meanwhile.
    if (attributes != R_NilValue) __builtin_prefetch(CAR(attributes));
    for (R_xlen_t i = 0; i < n; ++i) {
        const SEXP element = VECTOR_ELT(key, i);
        if (!ALTREP(element) && TYPEOF(element) == STRSXP && XLENGTH(element) > 0) {
            __builtin_prefetch(STRING_PTR_RO(element)[0]);
        }
    }
}

// How many keys apart the prefetch stages run: far enough that a miss has
// arrived when the next stage needs it, near enough that it is still
// cached when the key's turn comes.
constexpr R_xlen_t kPrefetchStride = 4;

// Called while key i of the list `keys` (of length n) is being worked on:
// asks for the headers of key i + 2 * kPrefetchStride and the parts of key
// i + kPrefetchStride, whose header was asked for earlier. Reads nothing
// the work itself would not read, and changes nothing.
[[gnu::always_inline]] inline void prefetch_keys_ahead(SEXP keys, R_xlen_t i, R_xlen_t n) noexcept {
    if (i + 2 * kPrefetchStride < n) prefetch_object(VECTOR_ELT(keys, i + 2 * kPrefetchStride));
    if (i + kPrefetchStride < n) prefetch_key_parts(VECTOR_ELT(keys, i + kPrefetchStride));
}

}  // namespace corvelle

#endif
