#include "keys/key_bytes.h"

#include "host/barrier.h"
#include "keys/byte_buffer.h"
#include "keys/hash_sinks.h"
#include "keys/key_writer.h"

#include <cstring>
#include <vector>

namespace corvelle {

SEXP portable_key_bytes(SEXP keys) {
    if (TYPEOF(keys) != VECSXP) {
        throw Error(ErrorKind::argument, "the keys whose bytes are asked for must be a list");
    }
    const R_xlen_t n = XLENGTH(keys);
    KeyWriter writer;
    writer.set_portable(true);
    // No ceiling: the bytes are the field's name, and all of them are kept.
    ByteBuffer buffer;
    // Every key's bytes, one after another, and where each ends: the R
    // vectors are made afterwards, all behind one barrier, since a barrier
    // per key cost as much as writing the key.
    std::vector<unsigned char> all;
    std::vector<std::size_t> ends(static_cast<std::size_t>(n));
    for (R_xlen_t i = 0; i < n; ++i) {
        BufferSink sink(buffer);
        writer.write(VECTOR_ELT(keys, i), sink);
        if (sink.total() != buffer.size()) {
            throw Error(ErrorKind::memory, "memory ran out while writing a key's bytes");
        }
        all.insert(all.end(), buffer.data(), buffer.data() + buffer.size());
        ends[static_cast<std::size_t>(i)] = all.size();
    }
    // Only R allocations inside: nothing here owns what a jump would skip.
    return unwind_protect([&]() -> SEXP {
        SEXP result = Rf_protect(Rf_allocVector(VECSXP, n));
        std::size_t start = 0;
        for (R_xlen_t i = 0; i < n; ++i) {
            const std::size_t end = ends[static_cast<std::size_t>(i)];
            SEXP bytes = Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(end - start));
            if (end != start) std::memcpy(RAW(bytes), all.data() + start, end - start);
            SET_VECTOR_ELT(result, i, bytes);
            start = end;
        }
        Rf_unprotect(1);
        return result;
    });
}

}  // namespace corvelle
