// Memory for the table's nodes, carved from large blocks instead of one
// allocation per node: no per-node allocator header (a node takes 32 bytes
// where malloc would take 48), and nodes inserted together sit together.
//
// Each map owns one pool, shared by the copies of its allocator that the
// table makes. Freed nodes go onto a free list; all blocks are returned
// when the map is destroyed or emptied.
#ifndef CORVELLE_MAP_NODE_POOL_H
#define CORVELLE_MAP_NODE_POOL_H

#include "map/large_pages.h"

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace corvelle {

class NodePool {
public:
    NodePool() = default;
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;
    ~NodePool() { release_all(); }

    // The first size asked for is the node size; any other size goes to
    // the global allocator.
    void* allocate(std::size_t size) {
        if (size_ == 0) size_ = slot_size(size);
        if (slot_size(size) != size_) return ::operator new(size);
        if (free_ != nullptr) {
            FreeNode* node = free_;
            free_ = node->next;
            return node;
        }
        if (used_in_block_ == kNodesPerBlock || blocks_.empty()) {
            // Room first, so the push cannot fail after the block exists.
            if (blocks_.size() == blocks_.capacity()) blocks_.reserve(2 * blocks_.size() + 16);
            blocks_.push_back(static_cast<unsigned char*>(::operator new(size_* kNodesPerBlock)));
            used_in_block_ = 0;
        }
        return blocks_.back() + size_ * used_in_block_++;
    }

    void deallocate(void* p, std::size_t size) noexcept {
        if (slot_size(size) != size_) {
            ::operator delete(p);
            return;
        }
        FreeNode* node = static_cast<FreeNode*>(p);
        node->next = free_;
        free_ = node;
    }

    // The table's bucket array, as the allocator saw it go by: the one array
    // of pointers a node-based table allocates (the newest; one freed is
    // forgotten). Bulk walks read a slot ahead of its turn to fetch what it
    // points at early, since the standard library gives no way to ask where
    // its buckets are. What they read only decides what is prefetched.
    void note_array(void* p, std::size_t n) noexcept {
        buckets_ = p;
        bucket_slots_ = n;
    }
    void forget_array(void* p) noexcept {
        if (p == buckets_) note_array(nullptr, 0);
    }
    const void* buckets() const noexcept { return buckets_; }
    std::size_t bucket_slots() const noexcept { return bucket_slots_; }

    // Returns every block; only when no node is in use.
    void release_all() noexcept {
        for (unsigned char* block : blocks_) ::operator delete(block);
        blocks_.clear();
        free_ = nullptr;
        used_in_block_ = 0;
    }

private:
    static constexpr std::size_t kNodesPerBlock = 1024;
    struct FreeNode {
        FreeNode* next;
    };

    static std::size_t slot_size(std::size_t size) noexcept {
        return size < sizeof(FreeNode) ? sizeof(FreeNode) : size;
    }

    std::vector<unsigned char*> blocks_;
    FreeNode* free_ = nullptr;
    std::size_t used_in_block_ = 0;
    std::size_t size_ = 0;
    void* buckets_ = nullptr;
    std::size_t bucket_slots_ = 0;
};

// Allocator for the table: single objects (nodes) come from the pool,
// arrays (the bucket array) from the global allocator, a large one in huge
// pages (see large_pages.h).
template <typename T>
class PoolAllocator {
public:
    using value_type = T;
    // A swapped table takes its pool with it (see Hashmap::relayout_if_scattered).
    using propagate_on_container_swap = std::true_type;

    PoolAllocator() : pool_(std::make_shared<NodePool>()) {}
    template <typename U>
    PoolAllocator(const PoolAllocator<U>& other) noexcept : pool_(other.pool()) {}

    // A copied table gets a pool of its own.
    PoolAllocator select_on_container_copy_construction() const { return PoolAllocator(); }

    T* allocate(std::size_t n) {
        if (n == 1) return static_cast<T*>(pool_->allocate(sizeof(T)));
        T* array =
            static_cast<T*>(is_large_array(n * sizeof(T)) ? allocate_large_array(n * sizeof(T))
                                                          : ::operator new(n * sizeof(T)));
        if constexpr (std::is_pointer<T>::value) pool_->note_array(array, n);
        return array;
    }

    void deallocate(T* p, std::size_t n) noexcept {
        if (n == 1) {
            pool_->deallocate(p, sizeof(T));
            return;
        }
        pool_->forget_array(p);
        if (is_large_array(n * sizeof(T))) {
            release_large_array(p);
        } else {
            ::operator delete(p);
        }
    }

    const std::shared_ptr<NodePool>& pool() const noexcept { return pool_; }

    template <typename U>
    bool operator==(const PoolAllocator<U>& other) const noexcept {
        return pool_ == other.pool();
    }
    template <typename U>
    bool operator!=(const PoolAllocator<U>& other) const noexcept {
        return pool_ != other.pool();
    }

private:
    std::shared_ptr<NodePool> pool_;
};

}  // namespace corvelle

#endif
