// Where the key writer's bytes go. A key is first written into the map's
// buffer; one that outgrows the buffer's ceiling is only measured from then
// on, and written a second time straight into the hash.
#ifndef CORVELLE_KEYS_HASH_SINKS_H
#define CORVELLE_KEYS_HASH_SINKS_H

#include "keys/byte_buffer.h"
#include "keys/murmur_hash.h"

#include <cstddef>
#include <cstring>

namespace corvelle {

// Buffers bytes up to the buffer's ceiling, then counts them.
class BufferSink {
public:
    explicit BufferSink(ByteBuffer& buffer) noexcept : buffer_(buffer) { buffer_.clear(); }

    // True once the bytes no longer fit: only their number matters then,
    // so the writer may skip reading what it would write.
    bool measuring() const noexcept { return counted_ != 0; }
    void skip(std::size_t n) noexcept { counted_ += n; }

    void integer(int value) noexcept {
        if (counted_ == 0 && buffer_.reserve_more(sizeof value)) {
            buffer_.put_unchecked(value);
        } else {
            counted_ += sizeof value;
        }
    }
    void bytes(const void* data, std::size_t n) noexcept {
        if (counted_ == 0 && buffer_.reserve_more(n)) {
            buffer_.put_unchecked(data, n);
        } else {
            counted_ += n;
        }
    }

    std::size_t total() const noexcept { return buffer_.size() + counted_; }

private:
    ByteBuffer& buffer_;
    std::size_t counted_ = 0;
};

// Writes into a small array of its own: the bytes of a number element (a
// flag word, a length and at most a complex value), which need none of
// the buffer's checks for growth. Bytes past its capacity are dropped.
class FixedSink {
public:
    static constexpr std::size_t kCapacity = 32;

    bool measuring() const noexcept { return false; }
    void skip(std::size_t) noexcept {}
    void integer(int value) noexcept { bytes(&value, sizeof value); }
    void bytes(const void* data, std::size_t n) noexcept {
        if (n > kCapacity - size_) return;
        std::memcpy(data_ + size_, data, n);
        size_ += n;
    }

    const unsigned char* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }

private:
    unsigned char data_[kCapacity];
    std::size_t size_ = 0;
};

// Feeds bytes into MurmurHash64A as they come.
class StreamSink {
public:
    explicit StreamSink(MurmurStream& stream) noexcept : stream_(stream) {}

    bool measuring() const noexcept { return false; }
    void skip(std::size_t) noexcept {}
    void integer(int value) noexcept { stream_.feed(&value, sizeof value); }
    void bytes(const void* data, std::size_t n) noexcept { stream_.feed(data, n); }

private:
    MurmurStream& stream_;
};

}  // namespace corvelle

#endif
