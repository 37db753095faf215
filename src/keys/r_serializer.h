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

#include <cstddef>
#include <cstdint>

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
    std::uint64_t hash_element(int type, const void* element);

    std::size_t capacity() const noexcept { return buffer_.capacity(); }
    // The buffer's bytes allocated so far (0 before the first key).
    std::size_t allocated() const noexcept { return buffer_.allocated(); }

private:
    ByteBuffer buffer_;
    KeyWriter writer_;
};

}  // namespace corvelle

#endif
