// A growable byte array with a ceiling, reporting failure instead of
// throwing: a key's bytes are buffered up to the ceiling, and a key that
// does not fit is hashed as a stream instead (see RSerializer). Nothing is
// allocated until a key outgrows the bytes kept inline.
#ifndef CORVELLE_KEYS_BYTE_BUFFER_H
#define CORVELLE_KEYS_BYTE_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace corvelle {

class ByteBuffer {
public:
    // The reserve: the buffer's room once a key is too large for the bytes
    // kept inline, allocated then and never smaller.
    static constexpr std::size_t kInitialCapacity = 4096;
    // Bytes kept inside the object itself. Most keys (a string, a number,
    // a short list) serialize to fewer and are written there, so a map of
    // such keys allocates no buffer: a map of one entry costs about 1.3 KB
    // resident, where one that allocated its reserve on the first key
    // measured 4.4 KB (even with the reserve on a page of its own, left
    // untouched: the allocator's leftovers around it stay resident).
    static constexpr std::size_t kInlineCapacity = 128;
    static constexpr std::size_t kNoLimit = static_cast<std::size_t>(INT64_MAX);

    explicit ByteBuffer(std::size_t limit = kNoLimit) noexcept
        : data_(inline_), capacity_(kInlineCapacity), limit_(limit) {}
    ~ByteBuffer() { std::free(heap_); }
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    void clear() noexcept { size_ = 0; }
    const unsigned char* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    // What the buffer holds without allocating.
    std::size_t capacity() const noexcept { return capacity_; }
    // The bytes allocated outside the object (0: none yet).
    std::size_t allocated() const noexcept { return heap_capacity_; }

    // Makes room for n more bytes; false (nothing changed) past the ceiling
    // or when memory runs out.
    bool reserve_more(std::size_t n) noexcept { return n <= capacity_ - size_ || grow(n); }

    // Appends bytes or a value whose room reserve_more() has made; the
    // fixed-size copy becomes a single store.
    void put_unchecked(const void* bytes, std::size_t n) noexcept {
        std::memcpy(data_ + size_, bytes, n);
        size_ += n;
    }
    template <typename T>
    void put_unchecked(const T& value) noexcept {
        std::memcpy(data_ + size_, &value, sizeof(T));
        size_ += sizeof(T);
    }

private:
    bool grow(std::size_t n) noexcept {
        if (n > limit_ - size_) return false;
        if (data_ == inline_) {
            // The first key too large for the inline bytes moves to the
            // reserve, and the keys after it are written there too.
            if (!resize_heap(n)) return false;
            std::memcpy(heap_, inline_, size_);
            data_ = heap_;
            return true;
        }
        return resize_heap(n);
    }

    // The allocated bytes made room for size_ + n, growing geometrically;
    // what they held is kept.
    bool resize_heap(std::size_t n) noexcept {
        const std::size_t step = size_ > n ? size_ : n;
        std::size_t target = step > limit_ - size_ ? limit_ : size_ + step;
        if (target < kInitialCapacity)
            target = kInitialCapacity < limit_ ? kInitialCapacity : limit_;
        void* moved = std::realloc(heap_, target);
        if (moved == nullptr) return false;
        heap_ = static_cast<unsigned char*>(moved);
        heap_capacity_ = target;
        if (data_ != inline_) data_ = heap_;
        capacity_ = target;
        return true;
    }

    unsigned char* data_;
    std::size_t size_ = 0;
    std::size_t capacity_;
    std::size_t limit_;
    unsigned char* heap_ = nullptr;
    std::size_t heap_capacity_ = 0;
    unsigned char inline_[kInlineCapacity];
};

}  // namespace corvelle

#endif
