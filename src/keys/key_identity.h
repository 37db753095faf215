// What makes two R values the same key: equal hash codes over their
// canonical serialized bytes, then R's identical() with every option bit
// clear, strings compared by their key texts (utf8_text.h) as identical()
// compares them in a UTF-8 locale, whatever the session's locale.
#ifndef CORVELLE_KEYS_KEY_IDENTITY_H
#define CORVELLE_KEYS_KEY_IDENTITY_H

#include "host/r_api.h"
#include "keys/r_serializer.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace corvelle {

// Hash function object; owns the key hasher whose buffer every hash reuses.
struct sexp_hash {
    mutable RSerializer serializer;

    std::uint64_t operator()(SEXP x) const { return serializer.hash(x); }
    std::uint64_t element(int type, const void* element) const {
        return serializer.hash_element(type, element);
    }
};

// Whether two R values are the same key, the one definition every lookup
// uses; arguments are (key looked up, key stored). The very object stored
// (a key list used again) is the key without identical(), which spares
// reading the stored key from memory. identical() can raise an R error
// (materialising an ALTREP vector runs out of memory, an ALTREP method
// fails, translating a string allocates): it arrives as an RUnwind
// exception, never as a longjmp through the caller's frames, which may be
// the standard library's (the table's key_equal). Keys whose comparison
// cannot call R skip the protection: numbers, and single strings, whose
// key texts are compared here.
struct sexp_eq {
    bool operator()(SEXP a, SEXP b) const { return a == b || different_objects(a, b); }
    static bool different_objects(SEXP a, SEXP b);
};

// A key together with its hash code. Codes are computed before the table
// is touched, so hashing (which may raise an error) never runs inside the
// standard library's frames, and rehashing reads the code back.
struct HashedKey {
    SEXP sexp;
    std::uint64_t hash;
};

// The code stored in the key. The standard library's table then keeps no
// copy of its own in the node (32 bytes a node, not 40): the key it reads
// it from is in the same node.
struct cached_hash {
    std::size_t operator()(const HashedKey& key) const noexcept {
        return static_cast<std::size_t>(key.hash);
    }
};

// sexp_eq for keys with their codes, as the table compares them: the
// identity test runs only when the cheap comparison of codes agrees.
//
// A table made with a `by_address` flag compares by address while the
// flag is set (see DistinctKeysCopy): its keys are then known to be
// distinct, as when one table's entries are copied into another or found
// again by address, so keys of equal codes are told apart by address and
// identical() (R code, which may fail, and slow) is not called. The flag
// belongs to one map, so no other map's comparisons change meanwhile.
struct same_key {
    bool* by_address = nullptr;

    bool operator()(const HashedKey& looked_up, const HashedKey& stored) const {
        return looked_up.hash == stored.hash &&
               (looked_up.sexp == stored.sexp || (!(by_address != nullptr && *by_address) &&
                                                  sexp_eq()(looked_up.sexp, stored.sexp)));
    }
};

// Marks the span of a copy of distinct keys into the table whose
// comparison is `equal` (its key_eq()).
class DistinctKeysCopy {
public:
    explicit DistinctKeysCopy(const same_key& equal) noexcept : flag_(equal.by_address) {
        if (flag_ != nullptr) *flag_ = true;
    }
    ~DistinctKeysCopy() {
        if (flag_ != nullptr) *flag_ = false;
    }
    DistinctKeysCopy(const DistinctKeysCopy&) = delete;
    DistinctKeysCopy& operator=(const DistinctKeysCopy&) = delete;

private:
    bool* flag_;
};

}  // namespace corvelle

#endif
