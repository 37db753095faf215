// The bulk lookup's walk, find_each() and walk_each(), and confirm_node(),
// the last step of every lookup. Templates, instantiated where they are
// called: bulk lookups with their own visits (routines/bulk.cpp), bulk
// removals with theirs (map/hashmap.cpp). Included by hashmap.h, which
// declares them.
#ifndef CORVELLE_MAP_HASHMAP_WALK_H
#define CORVELLE_MAP_HASHMAP_WALK_H

#include "map/hashmap.h"
#include "map/table_prefetch.h"

namespace corvelle {

template <typename IsKey>
const Hashmap::Table::value_type* Hashmap::confirm_node(std::size_t bucket, std::uint64_t hash,
                                                        const Table::value_type* first,
                                                        IsKey&& is_key) const {
    if (first == nullptr) return nullptr;
    if (is_key(first->first.sexp)) return first;
    // Equal codes but another key: the rest of the bucket decides.
    for (auto node = table.begin(bucket); node != table.end(bucket); ++node) {
        if (&*node != first && node->first.hash == hash && is_key(node->first.sexp)) return &*node;
    }
    return nullptr;
}

template <typename Keys, typename Visit>
void Hashmap::walk_each(const Keys& keys, bool values_read, Visit&& visit) const {
    const R_xlen_t n = keys.size();
    // Each key goes through five stages, kPrefetchStride keys apart, each
    // finding in the cache what the stage before asked for: hashed, with
    // its bucket's slot asked for; the slot read, and the node it points
    // at (the one before the bucket's first) asked for; the bucket's first
    // node asked for; the bucket walked to the first node with the key's
    // code, with the stored key and value asked for; confirmed and visited.
    // Without the first two, finding a bucket's first node waits for two
    // misses in a row, which no other key's work overlaps.
    // One loop of about 60 lines, on purpose: each turn does one step of
    // every stage, for keys a stride apart, so that the fetches of one
    // stage overlap the work of the others; the stages share the ring and
    // read as one pipeline, top to bottom.
    constexpr R_xlen_t kStride = kPrefetchStride;
    constexpr R_xlen_t kStages = 5;
    constexpr R_xlen_t kRing = 8 * kStride;
    static_assert(kRing > (kStages - 1) * kStride, "the ring holds every key in flight");
    Probe probes[kRing];
    const bool empty = table.empty();
    const BucketPrefetch ahead(table);
    for (R_xlen_t i = 0; i < n + (kStages - 1) * kStride; ++i) {
        if (i < n) {
            if (i % kPollKeys == kPollKeys - 1) check_interrupt();
            keys.prefetch_ahead(i);
            Probe& probe = probes[i % kRing];
            probe.hashed = !empty;
            probe.node = nullptr;
            if (!empty) {
                probe.hash = keys.hash(i, hasher_);
                probe.bucket = table.bucket(HashedKey{nullptr, probe.hash});
                ahead.slot(probe.bucket);
            }
        }
        const R_xlen_t to_open = i - kStride;
        if (to_open >= 0 && to_open < n) {
            const Probe& probe = probes[to_open % kRing];
            if (probe.hashed) ahead.predecessor(probe.bucket);
        }
        const R_xlen_t to_enter = i - 2 * kStride;
        if (to_enter >= 0 && to_enter < n) {
            const Probe& probe = probes[to_enter % kRing];
            if (probe.hashed) {
                const auto first = table.begin(probe.bucket);
                if (first != table.end(probe.bucket)) __builtin_prefetch(&*first);
            }
        }
        const R_xlen_t to_locate = i - 3 * kStride;
        if (to_locate >= 0 && to_locate < n) {
            Probe& probe = probes[to_locate % kRing];
            if (probe.hashed) {
                probe.node = first_with_code(probe.bucket, probe.hash);
                if (probe.node != nullptr) {
                    keys.prefetch_stored(to_locate, probe.node->first.sexp);
                    if (values_read) __builtin_prefetch(probe.node->second);
                }
            }
        }
        const R_xlen_t due = i - 4 * kStride;
        if (due >= 0) {
            const Probe& probe = probes[due % kRing];
            visit(due, confirm_node(probe.bucket, probe.hash, probe.node,
                                    [&keys, due](SEXP stored) { return keys.same(due, stored); }));
        }
    }
}

template <typename Keys, typename Visit>
void Hashmap::find_each(const Keys& keys, bool values_read, Visit&& visit) const {
    walk_each(keys, values_read, [&visit](R_xlen_t i, const Table::value_type* node) {
        visit(i, node != nullptr ? node->second : nullptr);
    });
}

}  // namespace corvelle

#endif
