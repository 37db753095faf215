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

inline std::uint64_t murmur_hash_64a(const unsigned char* bytes, std::size_t len,
                                     std::uint64_t seed = kHashSeed) {
    const std::uint64_t m = 0xc6a4a7935bd1e995ULL;
    const int r = 47;
    std::uint64_t h = seed ^ (static_cast<std::uint64_t>(len) * m);
    const std::size_t blocks = len / 8;
    for (std::size_t b = 0; b < blocks; ++b) {
        std::uint64_t k = load_block(bytes + 8 * b);
        k *= m;
        k ^= k >> r;
        k *= m;
        h ^= k;
        h *= m;
    }
    const std::size_t tail = len & 7;
    if (tail != 0) {
        h ^= load_little_endian(bytes + 8 * blocks, tail);
        h *= m;
    }
    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
}

// The same code computed over bytes that arrive in pieces. MurmurHash64A
// mixes the total length in first, so the length is given up front; keys
// too large to buffer are measured in a first pass (see KeyHasher).
class MurmurStream {
public:
    explicit MurmurStream(std::size_t len, std::uint64_t seed = kHashSeed)
        : h_(seed ^ (static_cast<std::uint64_t>(len) * kM)), remaining_(len) {}

    void feed(const void* data, std::size_t n) noexcept {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        remaining_ -= n;
        if (pending_ != 0) {
            const std::size_t take = n < 8 - pending_ ? n : 8 - pending_;
            std::memcpy(tail_ + pending_, p, take);
            pending_ += take;
            p += take;
            n -= take;
            if (pending_ < 8) return;
            mix(load_block(tail_));
            pending_ = 0;
        }
        for (; n >= 8; n -= 8, p += 8) mix(load_block(p));
        std::memcpy(tail_, p, n);
        pending_ = n;
    }

    // True when exactly the announced number of bytes arrived.
    bool complete() const noexcept { return remaining_ == 0; }

    std::uint64_t finish() const noexcept {
        std::uint64_t h = h_;
        if (pending_ != 0) {
            h ^= load_little_endian(tail_, pending_);
            h *= kM;
        }
        h ^= h >> kR;
        h *= kM;
        h ^= h >> kR;
        return h;
    }

private:
    static constexpr std::uint64_t kM = 0xc6a4a7935bd1e995ULL;
    static constexpr int kR = 47;

    void mix(std::uint64_t k) noexcept {
        k *= kM;
        k ^= k >> kR;
        k *= kM;
        h_ ^= k;
        h_ *= kM;
    }

    std::uint64_t h_;
    std::size_t remaining_;
    unsigned char tail_[8] = {};
    std::size_t pending_ = 0;
};

}  // namespace corvelle

#endif
