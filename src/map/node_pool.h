// Memory for the table's nodes, carved from blocks instead of one
// allocation per node: no per-node allocator header (a node takes 32 bytes
// where malloc would take 48), and nodes inserted together sit together.
//
// Each map owns one pool, shared by the copies of its allocator that the
// table makes. Freed nodes go onto a free list; all blocks are returned
// when the map is destroyed or emptied.
//
// Blocks grow with the map: the first holds a few nodes, each next one
// twice as many, up to kMaxNodesPerBlock. A map of one entry so takes a
// block of 144 bytes, not 32 KB; a large map still gets its nodes in
// blocks of a thousand. (A large block mostly unused was not only memory
// held: freed and handed out again in another arrangement, its pages were
// touched one after the other, and maps made and dropped in a loop kept
// hundreds of megabytes resident.) Each block begins with a link to the
// one before, so the pool allocates nothing to track them.
#ifndef CORVELLE_MAP_NODE_POOL_H
#define CORVELLE_MAP_NODE_POOL_H

#include "map/large_pages.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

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
        if (used_in_block_ == nodes_in_block_) add_block();
        return block_ + kBlockHeader + size_ * used_in_block_++;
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
        while (block_ != nullptr) {
            unsigned char* before = previous_block(block_);
            ::operator delete(block_);
            block_ = before;
        }
        free_ = nullptr;
        used_in_block_ = 0;
        nodes_in_block_ = 0;
    }

    // The nodes the newest block holds (0: no block), for the tests.
    std::size_t nodes_in_block() const noexcept { return nodes_in_block_; }

private:
    static constexpr std::size_t kFirstNodesPerBlock = 4;
    static constexpr std::size_t kMaxNodesPerBlock = 1024;
    // The link to the block before, padded so nodes stay aligned as
    // operator new aligns.
    static constexpr std::size_t kBlockHeader = alignof(std::max_align_t);
    static_assert(kBlockHeader >= sizeof(unsigned char*), "the header holds the link");
    struct FreeNode {
        FreeNode* next;
    };

    static std::size_t slot_size(std::size_t size) noexcept {
        return size < sizeof(FreeNode) ? sizeof(FreeNode) : size;
    }
    static unsigned char* previous_block(unsigned char* block) noexcept {
        unsigned char* before;
        std::memcpy(&before, block, sizeof before);
        return before;
    }

    void add_block() {
        const std::size_t nodes = nodes_in_block_ == 0                  ? kFirstNodesPerBlock
                                  : nodes_in_block_ < kMaxNodesPerBlock ? 2 * nodes_in_block_
                                                                        : kMaxNodesPerBlock;
        unsigned char* block =
            static_cast<unsigned char*>(::operator new(kBlockHeader + size_ * nodes));
        std::memcpy(block, &block_, sizeof block_);
        block_ = block;
        nodes_in_block_ = nodes;
        used_in_block_ = 0;
    }

    // The newest block; each links to the one before.
    unsigned char* block_ = nullptr;
    FreeNode* free_ = nullptr;
    std::size_t used_in_block_ = 0;
    std::size_t nodes_in_block_ = 0;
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
