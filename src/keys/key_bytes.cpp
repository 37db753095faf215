#include "keys/key_bytes.h"

#include "host/barrier.h"
#include "keys/byte_buffer.h"
#include "keys/hash_sinks.h"
#include "keys/key_writer.h"

#include <cstring>

namespace corvelle {

SEXP portable_key_bytes(SEXP keys) {
    if (TYPEOF(keys) != VECSXP) {
        throw Error(ErrorKind::argument, "the keys whose bytes are asked for must be a list");
    }
    const R_xlen_t n = XLENGTH(keys);
    SEXP result = Rf_protect(alloc_vector(VECSXP, n));
    KeyWriter writer;
    writer.set_portable(true);
    // No ceiling: the bytes are the field's name, and all of them are kept.
    ByteBuffer buffer;
    for (R_xlen_t i = 0; i < n; ++i) {
        BufferSink sink(buffer);
        writer.write(VECTOR_ELT(keys, i), sink);
        if (sink.total() != buffer.size()) {
            throw Error(ErrorKind::memory, "memory ran out while writing a key's bytes");
        }
        SEXP bytes = alloc_vector(RAWSXP, static_cast<R_xlen_t>(buffer.size()));
        if (buffer.size() != 0) std::memcpy(RAW(bytes), buffer.data(), buffer.size());
        SET_VECTOR_ELT(result, i, bytes);
    }
    Rf_unprotect(1);
    return result;
}

}  // namespace corvelle
