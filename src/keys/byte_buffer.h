// A growable byte array with a ceiling, reporting failure instead of
// throwing: a key's bytes are buffered up to the ceiling, and a key that
// does not fit is hashed as a stream instead (see RSerializer).
#ifndef CORVELLE_KEYS_BYTE_BUFFER_H
#define CORVELLE_KEYS_BYTE_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace corvelle {

class ByteBuffer {
public:
    static constexpr std::size_t kInitialCapacity = 4096;
    static constexpr std::size_t kNoLimit = static_cast<std::size_t>(INT64_MAX);

    explicit ByteBuffer(std::size_t limit = kNoLimit)
        : data_(static_cast<unsigned char*>(std::malloc(kInitialCapacity))), limit_(limit) {
        if (data_ == nullptr) throw std::bad_alloc();
        capacity_ = kInitialCapacity;
    }
    ~ByteBuffer() { std::free(data_); }
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    void clear() noexcept { size_ = 0; }
    const unsigned char* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }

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
        const std::size_t step = size_ > n ? size_ : n;
        const std::size_t target = step > limit_ - size_ ? limit_ : size_ + step;
        void* moved = std::realloc(data_, target);
        if (moved == nullptr) return false;
        data_ = static_cast<unsigned char*>(moved);
        capacity_ = target;
        return true;
    }

    unsigned char* data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t limit_;
};

}  // namespace corvelle

#endif
