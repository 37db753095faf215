// MurmurHash64A over a byte range, with the package's fixed seed. Blocks are
// read little-endian whatever the host's byte order, so a given byte string
// always has the same code.
#ifndef CORVELLE_KEYS_MURMUR_HASH_H
#define CORVELLE_KEYS_MURMUR_HASH_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace corvelle {

constexpr std::uint64_t kHashSeed = 0xc70f6907ULL;

// MurmurHash64A's multiplier and shift.
constexpr std::uint64_t kMurmurMultiplier = 0xc6a4a7935bd1e995ULL;
constexpr int kMurmurShift = 47;

inline std::uint64_t load_little_endian(const unsigned char* p, std::size_t n) {
    std::uint64_t value = 0;
    for (std::size_t i = n; i > 0; --i) value = (value << 8) | p[i - 1];
    return value;
}

// A whole block. On little-endian hosts that is one load; the byte loop
// above is not turned into one by the compiler.
inline std::uint64_t load_block(const unsigned char* p) {
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::uint64_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
#else
    return load_little_endian(p, 8);
#endif
}

// The three steps of MurmurHash64A, shared by the whole-range and the
// streamed forms so both give one code.
inline std::uint64_t murmur_start(std::size_t len, std::uint64_t seed) noexcept {
    return seed ^ (static_cast<std::uint64_t>(len) * kMurmurMultiplier);
}

inline std::uint64_t murmur_mix(std::uint64_t h, std::uint64_t k) noexcept {
    k *= kMurmurMultiplier;
    k ^= k >> kMurmurShift;
    k *= kMurmurMultiplier;
    h ^= k;
    return h * kMurmurMultiplier;
}

// `tail` holds the last len % 8 bytes (n of them, n < 8).
inline std::uint64_t murmur_finish(std::uint64_t h, const unsigned char* tail,
                                   std::size_t n) noexcept {
    if (n != 0) {
        h ^= load_little_endian(tail, n);
        h *= kMurmurMultiplier;
    }
    h ^= h >> kMurmurShift;
    h *= kMurmurMultiplier;
    h ^= h >> kMurmurShift;
    return h;
}

inline std::uint64_t murmur_hash_64a(const unsigned char* bytes, std::size_t len,
                                     std::uint64_t seed = kHashSeed) {
    std::uint64_t h = murmur_start(len, seed);
    const std::size_t blocks = len / 8;
    for (std::size_t b = 0; b < blocks; ++b) h = murmur_mix(h, load_block(bytes + 8 * b));
    return murmur_finish(h, bytes + 8 * blocks, len & 7);
}

// The same code computed over bytes that arrive in pieces. MurmurHash64A
// mixes the total length in first, so the length is given up front; keys
// too large to buffer are measured in a first pass (see RSerializer).
class MurmurStream {
public:
    explicit MurmurStream(std::size_t len, std::uint64_t seed = kHashSeed)
        : h_(murmur_start(len, seed)) {}

    void feed(const void* data, std::size_t n) noexcept {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        if (tail_size_ != 0) {
            const std::size_t take = n < 8 - tail_size_ ? n : 8 - tail_size_;
            std::memcpy(tail_ + tail_size_, p, take);
            tail_size_ += take;
            p += take;
            n -= take;
            if (tail_size_ < 8) return;
            h_ = murmur_mix(h_, load_block(tail_));
            tail_size_ = 0;
        }
        for (; n >= 8; n -= 8, p += 8) h_ = murmur_mix(h_, load_block(p));
        std::memcpy(tail_, p, n);
        tail_size_ = n;
    }

    std::uint64_t finish() const noexcept { return murmur_finish(h_, tail_, tail_size_); }

private:
    std::uint64_t h_;
    // Bytes fed since the last whole block, waiting for the rest of it.
    unsigned char tail_[8] = {};
    std::size_t tail_size_ = 0;
};

}  // namespace corvelle

#endif
