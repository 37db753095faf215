// What the map's bulk walks ask the cache for ahead of their turn: a
// bucket's slot and the node it points at (BucketPrefetch), and for a bulk
// store the bucket, key and value of the stores a stride or two ahead
// (StoreStaging). Private to the map: only hashmap.cpp and hashmap_walk.h
// use them. Templates on the table type so that this header needs nothing
// of Hashmap; the call sites name no argument (the table is deduced).
// Their helpers are always inlined, as the prefetching helpers are (see
// key_prefetch.h).
#ifndef CORVELLE_MAP_TABLE_PREFETCH_H
#define CORVELLE_MAP_TABLE_PREFETCH_H

#include "host/r_api.h"
#include "keys/key_identity.h"
#include "keys/key_prefetch.h"
#include "map/node_pool.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

namespace corvelle {

// What a lookup of a bucket reads first, fetched ahead of its turn: the
// bucket's slot, then the node the slot points at (the one before the
// bucket's first, or the table's list head; null for an empty bucket).
// The bucket array is where the pool saw it allocated (see
// NodePool::note_array); when what the pool saw is not the table's
// current array, nothing is fetched.
template <typename Table>
class BucketPrefetch {
public:
    explicit BucketPrefetch(const Table& table) noexcept { refresh(table); }
    // After a change that may have rehashed the table.
    [[gnu::always_inline]] void refresh(const Table& table) noexcept {
        const typename Table::allocator_type allocator = table.get_allocator();
        const NodePool& pool = *allocator.pool();
        slots_ = table.bucket_count();
        array_ = pool.bucket_slots() == slots_ ? static_cast<const unsigned char*>(pool.buckets())
                                               : nullptr;
    }
    std::size_t slots() const noexcept { return slots_; }
    [[gnu::always_inline]] void slot(std::size_t bucket) const noexcept {
        if (array_ != nullptr) __builtin_prefetch(array_ + bucket * sizeof(void*));
    }
    // `bucket` may be one computed before a rehash: read only within the
    // array. The slot is copied out as bytes, the table's own pointer type
    // being private.
    [[gnu::always_inline]] void predecessor(std::size_t bucket) const noexcept {
        if (array_ == nullptr || bucket >= slots_) return;
        const void* before = nullptr;
        std::memcpy(&before, array_ + bucket * sizeof(void*), sizeof before);
        if (before != nullptr) __builtin_prefetch(before);
    }

private:
    const unsigned char* array_ = nullptr;
    std::size_t slots_ = 0;
};

// What a bulk store asks for ahead of each store: every store first looks
// its key up, so the bucket's slot is asked for two strides ahead and the
// node the slot points at one stride ahead; retaining a value reads its
// header, and comparing keys of equal codes reads the keys, so both are
// asked for too. A store that rehashes the table moves its buckets, so the
// array is asked for again. It reads the table and the lists and changes
// neither.
template <typename Table>
class StoreStaging {
public:
    // `retained` holds the batch's keys from slot `first` on; `codes` and
    // `values` are the batch's, of `n` keys.
    StoreStaging(const Table& table, const std::vector<std::uint64_t>& codes, SEXP retained,
                 R_xlen_t first, SEXP values, R_xlen_t n) noexcept
        : ahead_(table), codes_(codes), retained_(retained), first_(first), values_(values), n_(n) {
        std::fill(std::begin(buckets_ahead_), std::end(buckets_ahead_), SIZE_MAX);
    }
    // Before store i.
    [[gnu::always_inline]] void ahead_of(const Table& table, R_xlen_t i) noexcept {
        if (table.bucket_count() != ahead_.slots()) ahead_.refresh(table);
        if (i + kAhead < n_) {
            const std::size_t bucket =
                table.bucket(HashedKey{nullptr, codes_[static_cast<std::size_t>(i + kAhead)]});
            buckets_ahead_[(i + kAhead) % (kAhead + 1)] = bucket;
            ahead_.slot(bucket);
        }
        if (i + kPrefetchStride < n_) {
            ahead_.predecessor(buckets_ahead_[(i + kPrefetchStride) % (kAhead + 1)]);
        }
        prefetch_keys_ahead(retained_, first_ + i, first_ + n_);
        if (i + kPrefetchStride < n_) {
            __builtin_prefetch(VECTOR_ELT(values_, i + kPrefetchStride));
        }
    }

private:
    static constexpr R_xlen_t kAhead = 2 * kPrefetchStride;
    BucketPrefetch<Table> ahead_;
    const std::vector<std::uint64_t>& codes_;
    SEXP retained_;
    R_xlen_t first_;
    SEXP values_;
    R_xlen_t n_;
    // The buckets of the keys a stride or two ahead, as computed when their
    // slots were asked for; none (the maximum) until then.
    std::size_t buckets_ahead_[kAhead + 1];
};

}  // namespace corvelle

#endif
