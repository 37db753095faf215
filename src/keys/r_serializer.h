// Turns an R value into its hash code: MurmurHash64A over the bytes the key
// writer gives for it (R's serialization format in a canonical form,
// without the header, which names the session's encoding and says nothing
// about the value).
//
// Keys up to kBufferLimit bytes are written once into a buffer the map
// keeps (see ByteBuffer: a key of a few bytes is written inside the
// serializer, and the buffer is allocated when a key first needs it). A larger key is measured on
// its way into the buffer, then written again straight into the hash, so no key leaves more than
// the buffer's ceiling behind, and hashing a large vector costs its bytes, not a copy.
#ifndef CORVELLE_KEYS_R_SERIALIZER_H
#define CORVELLE_KEYS_R_SERIALIZER_H

#include "host/r_api.h"
#include "keys/byte_buffer.h"
#include "keys/key_writer.h"
#include "keys/murmur_hash.h"
#include "keys/same_number.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace corvelle {

class RSerializer {
public:
    static constexpr std::size_t kBufferLimit = 64 * 1024;

    RSerializer() : buffer_(kBufferLimit) {}
    // A copy starts afresh with its own buffer.
    RSerializer(const RSerializer&) : RSerializer() {}
    RSerializer& operator=(const RSerializer&) = delete;

    // The hash code of x. Raises R's C stack error (as an RUnwind
    // exception) for a value nested so deep that comparing it with
    // identical() could exhaust the C stack.
    std::uint64_t hash(SEXP x);
    // The hash code of an element of an atomic vector as a key of its own
    // (see KeyWriter::write_element): the code of the scalar holding it.
    // An integer, logical or double is hashed here, inline: the scalar's
    // bytes are the same flag word and length for every element of a type,
    // written once (see number_prefix), then the value, so a bulk walk
    // pays a few multiplications per key instead of a call of the writer.
    std::uint64_t hash_element(int type, const void* element) {
        switch (type) {
        case LGLSXP:
        case INTSXP:
            return hash_number(number_prefix(type), element, sizeof(int));
        case REALSXP: {
            // -0 as 0, and every NaN as NA or R's NaN, as the writer folds
            // them (same_number.h).
            const double value = folded(*static_cast<const double*>(element));
            return hash_number(number_prefix(type), &value, sizeof value);
        }
        default:
            return hash_other_element(type, element);
        }
    }

    std::size_t capacity() const noexcept { return buffer_.capacity(); }
    // The buffer's bytes allocated so far (0 before the first key).
    std::size_t allocated() const noexcept { return buffer_.allocated(); }

private:
    // The bytes before a number element's value, or before a string
    // element's own flag word: written by the writer for the first element
    // of the type, then kept.
    struct NumberPrefix {
        unsigned char bytes[8];
        bool known = false;
    };
    const NumberPrefix& number_prefix(int type) {
        NumberPrefix& prefix = type == REALSXP  ? real_prefix_
                               : type == INTSXP ? int_prefix_
                                                : lgl_prefix_;
        if (!prefix.known) learn_prefix(type, prefix);
        return prefix;
    }
    static std::uint64_t hash_number(const NumberPrefix& prefix, const void* value,
                                     std::size_t width) {
        unsigned char bytes[16];
        std::memcpy(bytes, prefix.bytes, sizeof prefix.bytes);
        std::memcpy(bytes + sizeof prefix.bytes, value, width);
        return murmur_hash_64a(bytes, sizeof prefix.bytes + width);
    }
    void learn_prefix(int type, NumberPrefix& prefix);
    std::uint64_t hash_other_element(int type, const void* element);
    // The code of a string element whose key text is its own bytes and
    // short, put together here as the writer would write it; false for
    // any other string, which the writer then writes.
    bool hash_own_text(SEXP c, std::uint64_t& code);

    ByteBuffer buffer_;
    KeyWriter writer_;
    NumberPrefix lgl_prefix_;
    NumberPrefix int_prefix_;
    NumberPrefix real_prefix_;
    NumberPrefix string_prefix_;
};

}  // namespace corvelle

#endif
