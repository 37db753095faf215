// The keys of another map as the keys of a bulk call: the set verbs give
// one set's elements to a routine working on another (a union stores the
// second set's keys into a copy of the first, a difference removes them).
// Each key comes with the code its map cached for it, and every map hashes
// with the same function (the hash of the key's canonical bytes, with no
// seed and nothing of the session in it), so nothing is hashed again.
//
// The keys and codes are copied out of the source's table when the source
// is made, with the source marked in use for that span only: the routine
// may work on that very map (a union of a set with itself), which it then
// marks in use itself. The copy points at the source's key objects, which
// the source's retention list of that moment keeps alive; that list is
// protected while the source lives, since R code run in the middle of the
// routine (a finalizer during an allocation) may change the source map,
// which replaces its list when it compacts or grows it but never empties
// a slot the list's live keys occupy.
#ifndef CORVELLE_MAP_MAP_KEYS_H
#define CORVELLE_MAP_MAP_KEYS_H

#include "host/barrier.h"
#include "host/r_api.h"
#include "keys/key_identity.h"
#include "keys/key_prefetch.h"
#include "map/hashmap.h"
#include "map/map_use.h"

#include <cstdint>
#include <vector>

namespace corvelle {

class MapKeys {
public:
    // The keys of `map` (the caller finds it from a handle). A map restored
    // from a stream has its entries hashed here, as any first use of it
    // does.
    explicit MapKeys(Hashmap& map) {
        {
            MapUse use(map);
            const Hashmap& source = use.map();
            keys_.reserve(source.size());
            for (const auto& entry : source.entries()) keys_.push_back(entry.first);
            retained_ = source.retained_keys();
        }
        Rf_protect(retained_);
    }
    ~MapKeys() { Rf_unprotect(1); }
    MapKeys(const MapKeys&) = delete;
    MapKeys& operator=(const MapKeys&) = delete;

    R_xlen_t size() const noexcept { return static_cast<R_xlen_t>(keys_.size()); }
    SEXP key(R_xlen_t i) const noexcept { return keys_[static_cast<std::size_t>(i)].sexp; }
    std::uint64_t hash(R_xlen_t i, const sexp_hash&) const noexcept {
        return keys_[static_cast<std::size_t>(i)].hash;
    }
    bool same(R_xlen_t i, SEXP stored) const { return sexp_eq()(key(i), stored); }
    // Hashing reads nothing of a key here; identical() reads its parts
    // when a stored key has the same code.
    [[gnu::always_inline]] void prefetch_ahead(R_xlen_t i) const noexcept {
        const R_xlen_t n = size();
        if (i + 2 * kPrefetchStride < n) prefetch_object(key(i + 2 * kPrefetchStride));
    }
    [[gnu::always_inline]] void prefetch_stored(R_xlen_t i, SEXP stored) const noexcept {
        if (stored != key(i)) {
            prefetch_object(stored);
            prefetch_key_parts(key(i));
        }
    }
    // As ListKeys::keys_into: the key objects themselves, shared with the
    // source map as a copy of a map shares them.
    void keys_into(SEXP list, R_xlen_t first) const {
        const R_xlen_t n = size();
        for (R_xlen_t i = 0; i < n; ++i) {
            if (i % kPollKeys == kPollKeys - 1) check_interrupt();
            SET_VECTOR_ELT(list, first + i, key(i));
        }
    }

private:
    std::vector<HashedKey> keys_;
    SEXP retained_ = R_NilValue;
};

}  // namespace corvelle

#endif
