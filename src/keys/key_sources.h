// The keys of a bulk call, one per element, in the two forms the bulk
// routines take: a list, whose elements are the keys, or a plain atomic
// vector, whose elements are keys of their own, each the length-one vector
// as.list() would give. Elements of a vector are hashed and compared where
// they lie, so looking up a character vector allocates nothing per key.
//
// Both sources answer the same questions, so the map's bulk walks are
// written once for either: a key's code, whether it is a stored key (the
// answer of identical()), and what to fetch ahead.
#ifndef CORVELLE_KEYS_KEY_SOURCES_H
#define CORVELLE_KEYS_KEY_SOURCES_H

#include "host/barrier.h"
#include "host/r_api.h"
#include "keys/key_identity.h"
#include "keys/key_prefetch.h"

#include <cstddef>
#include <cstdint>

namespace corvelle {

class ListKeys {
public:
    explicit ListKeys(SEXP list) noexcept : list_(list), n_(XLENGTH(list)) {}

    R_xlen_t size() const noexcept { return n_; }
    SEXP key(R_xlen_t i) const noexcept { return VECTOR_ELT(list_, i); }
    std::uint64_t hash(R_xlen_t i, const sexp_hash& hasher) const { return hasher(key(i)); }
    bool same(R_xlen_t i, SEXP stored) const { return sexp_eq()(key(i), stored); }
    [[gnu::always_inline]] void prefetch_ahead(R_xlen_t i) const noexcept {
        prefetch_keys_ahead(list_, i, n_);
    }
    // What same() will read of a stored key with key i's code.
    [[gnu::always_inline]] void prefetch_stored(R_xlen_t i, SEXP stored) const noexcept {
        if (stored != key(i)) __builtin_prefetch(stored);
    }
    // Writes every key, in order, into the slots of `list` from `first` on,
    // checking for a user interrupt on the way (an RUnwind exception, the
    // slots written so far kept).
    void keys_into(SEXP list, R_xlen_t first) const {
        for (R_xlen_t i = 0; i < n_; ++i) {
            if (i % kPollKeys == kPollKeys - 1) check_interrupt();
            SET_VECTOR_ELT(list, first + i, key(i));
        }
    }

private:
    SEXP list_;
    R_xlen_t n_;
};

// Whether x is a vector whose elements ElementKeys takes as keys: logical,
// integer, double, complex, character or raw, with no attribute but names
// (which as.list() moves to the list, leaving the elements bare). Classed
// vectors (factors, dates) are not: as.list() gives their elements their
// class, and the caller converts them.
bool is_plain_atomic(SEXP x);

class ElementKeys {
public:
    // `vector` passes is_plain_atomic(). An ALTREP vector is expanded by R
    // first (one allocation for the whole vector, as reading it in place
    // needs); an R error there arrives as an RUnwind exception.
    explicit ElementKeys(SEXP vector);

    R_xlen_t size() const noexcept { return n_; }
    std::uint64_t hash(R_xlen_t i, const sexp_hash& hasher) const {
        return hasher.element(type_, at(i));
    }
    // identical()'s answer for the scalar as.list() would give. Decided
    // from the element itself where the stored key is a plain scalar (or
    // not of the element's kind at all); otherwise, and for strings at
    // different addresses (the same text in another encoding), the scalar
    // is built and identical() asked.
    bool same(R_xlen_t i, SEXP stored) const;
    [[gnu::always_inline]] void prefetch_ahead(R_xlen_t i) const noexcept {
        // A string's bytes lie elsewhere in R's heap; numbers are read in
        // order from the vector itself.
        if (type_ == STRSXP && i + 2 * kPrefetchStride < n_) {
            prefetch_object(static_cast<const SEXP*>(data_)[i + 2 * kPrefetchStride]);
        }
    }
    [[gnu::always_inline]] void prefetch_stored(R_xlen_t, SEXP stored) const noexcept {
        prefetch_object(stored);
    }
    // A new vector of length one holding element i (unprotected): the key
    // as.list() gives. An allocation failure arrives as an RUnwind.
    SEXP scalar(R_xlen_t i) const;
    // Writes the scalar of every element, in order, into the slots of
    // `list` from `first` on, each reachable from `list` as soon as it
    // exists: one protected stretch for all the allocations, and the user
    // interrupt checks among them. An allocation failure or an interrupt
    // arrives as an RUnwind, the slots written so far kept.
    void keys_into(SEXP list, R_xlen_t first) const;

private:
    const void* at(R_xlen_t i) const noexcept {
        return static_cast<const char*>(data_) + static_cast<std::size_t>(i) * width_;
    }

    int type_;
    std::size_t width_ = 0;
    R_xlen_t n_ = 0;
    const void* data_ = nullptr;
};

}  // namespace corvelle

#endif
