// Turns an R value into the bytes its hash is computed from: R's binary
// serialization, format version 3, without the header. The header names the
// session's native encoding, which a call to Sys.setlocale() can change, and
// says nothing about the value itself.
//
// Plain data is written by PlainWriter without calling R; everything else
// goes through R_Serialize.
#ifndef CORVELLE_KEYS_R_SERIALIZER_H
#define CORVELLE_KEYS_R_SERIALIZER_H

#include "host/r_api.h"
#include "keys/byte_buffer.h"
#include "keys/plain_writer.h"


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
    ByteView serialize_with_r(SEXP x);

    ByteBuffer buffer_;
    PlainWriter writer_;
    R_outpstream_st stream_;
};

}  // namespace corvelle

#endif
