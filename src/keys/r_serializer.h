// Turns an R value into the bytes its hash is computed from: R's binary
// serialization, format version 3, without the header. The header names the
// session's native encoding, which a call to Sys.setlocale() can change, and
// says nothing about the value itself.
#ifndef CORVELLE_KEYS_R_SERIALIZER_H
#define CORVELLE_KEYS_R_SERIALIZER_H

#include "host/r_api.h"
#include "keys/byte_buffer.h"


#include <cstddef>

namespace corvelle {

struct ByteView {
    const unsigned char* data;
    std::size_t size;
};

class RSerializer {
public:
    RSerializer();
    // The stream points into the object itself, so a copy starts afresh
    // with its own buffer and stream.
    RSerializer(const RSerializer&) : RSerializer() {}
    RSerializer& operator=(const RSerializer&) = delete;

    // The serialization of x after its header. Valid until the next call.
    // An R error while serializing arrives as an RUnwind exception.
    ByteView serialize(SEXP x);

    std::size_t capacity() const noexcept { return buffer_.capacity(); }

    // The byte writer R calls; never throws.
    static void write_callback(R_outpstream_t stream, void* bytes, int n);

private:
    static void write_char(R_outpstream_t stream, int c);

    ByteBuffer buffer_;
    R_outpstream_st stream_;
};

}  // namespace corvelle

#endif
