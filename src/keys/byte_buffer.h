// A growable byte array that reports allocation failure instead of throwing:
// it is filled from inside R's serializer, where no C++ exception may pass.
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

    ByteBuffer() : data_(static_cast<unsigned char*>(std::malloc(kInitialCapacity))) {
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

    // Appends n bytes; false (and nothing changed) when memory runs out.
    bool append(const void* bytes, std::size_t n) noexcept {
        if (n > capacity_ - size_ && !grow(n)) return false;
        std::memcpy(data_ + size_, bytes, n);
        size_ += n;
        return true;
    }

    // Makes room for n more bytes; false when memory runs out.
    bool reserve_more(std::size_t n) noexcept { return n <= capacity_ - size_ || grow(n); }

    // Appends a value whose room reserve_more() has made: a fixed-size copy
    // the compiler turns into a single store.
    template <typename T>
    void put_unchecked(const T& value) noexcept {
        std::memcpy(data_ + size_, &value, sizeof(T));
        size_ += sizeof(T);
    }

    // Bytes that a failed append asked for in all, for the error message.
    std::size_t wanted(std::size_t n) const noexcept { return size_ + n; }

private:
    bool grow(std::size_t n) noexcept {
        const std::size_t limit = static_cast<std::size_t>(INT64_MAX);
        if (n > limit - size_) return false;
        std::size_t step = size_ > n ? size_ : n;
        std::size_t target = step > limit - size_ ? limit : size_ + step;
        void* moved = std::realloc(data_, target);
        if (moved == nullptr) return false;
        data_ = static_cast<unsigned char*>(moved);
        capacity_ = target;
        return true;
    }

    unsigned char* data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace corvelle

#endif
