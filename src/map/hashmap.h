// The native map: a hash table from R values to R values, plus the two
// retention lists that keep every key and value it points at alive.
#ifndef CORVELLE_MAP_HASHMAP_H
#define CORVELLE_MAP_HASHMAP_H

#include "host/r_api.h"
#include "keys/key_identity.h"
#include "keys/key_prefetch.h"
#include "map/node_pool.h"
#include "map/retention_list.h"

#include <cstdint>
#include <unordered_map>

namespace corvelle {

class Hashmap {
public:
    using Table = std::unordered_map<HashedKey, SEXP, cached_hash, same_key,
                                     PoolAllocator<std::pair<const HashedKey, SEXP>>>;

    // An empty map whose retention lists live in `anchor`.
    explicit Hashmap(SEXP anchor);
    // A copy of `source`'s table (same nodes, order and buckets, no key
    // serialized). `anchor` already holds copies of the source's lists.
    Hashmap(const Hashmap& source, SEXP anchor);
    Hashmap(const Hashmap&) = delete;
    Hashmap& operator=(const Hashmap&) = delete;

    HashedKey hashed(SEXP key) const { return HashedKey{key, hasher(key)}; }

    // The stored value, or nullptr when absent. An empty map serializes
    // nothing.
    SEXP find(SEXP key) const;
    // Calls visit(i, value) for every element i of the list `keys`, in
    // index order, with its stored value or nullptr, as find() gives it
    // (so an empty map serializes nothing). Keys a few places
    // ahead are fetched meanwhile, so the cache misses overlap.
    // With `values_read`, the visit reads each value found (storing it in
    // a list does), and the value's header is fetched ahead too.
    template <typename Visit>
    void find_each(SEXP keys, bool values_read, Visit&& visit) const;

    void assign(SEXP key, SEXP value);
    void assign(const HashedKey& key, SEXP value);
    void insert_if_absent(SEXP key, SEXP value);
    void insert_if_absent(const HashedKey& key, SEXP value);
    void erase(SEXP key);

    // Appends a pair to the retention lists, before the table sees it.
    void retain(SEXP key, SEXP value) {
        key_refs.append(key);
        value_refs.append(value);
    }

    // Rebuilds both retention lists from the live entries when fewer than
    // half of their occupied slots are live.
    void compact();

    // Stores keys[i] -> values[i] in index order; `values` is at least as
    // long as `keys` (the caller checks). Compacts once at the end.
    SEXP set_range(SEXP keys, SEXP values, SEXP replace);

    // Empties the table (bucket count kept) and both retention lists.
    void clear();

    // Builds the inverted map into `target`, a new empty map.
    void invert_into(Hashmap& target, bool stack) const;

    static void finalizer(SEXP handle);

    Table table;
    sexp_hash hasher;
    RetentionList key_refs;
    RetentionList value_refs;
};

template <typename Visit>
void Hashmap::find_each(SEXP keys, bool values_read, Visit&& visit) const {
    const R_xlen_t n = XLENGTH(keys);
    // A key's value is visited kPrefetchStride keys after its lookup, which
    // asked for the value's header meanwhile; the ring holds the values
    // found and not yet visited.
    constexpr R_xlen_t kRing = 2 * kPrefetchStride;
    SEXP found_values[kRing];
    for (R_xlen_t i = 0; i < n + kPrefetchStride; ++i) {
        if (i < n) {
            prefetch_keys_ahead(keys, i, n);
            SEXP value = find(VECTOR_ELT(keys, i));
            if (values_read && value != nullptr) __builtin_prefetch(value);
            found_values[i % kRing] = value;
        }
        const R_xlen_t due = i - kPrefetchStride;
        if (due >= 0) visit(due, found_values[due % kRing]);
    }
}

}  // namespace corvelle

#endif
