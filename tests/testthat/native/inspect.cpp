// Test-only view of a map's internals that R code cannot see: retention
// list slots, bucket count, serializer buffer capacity.
#include "keys/hash_sinks.h"
#include "map/hashmap.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" SEXP corvelle_test_inspect(SEXP handle) {
    const corvelle::Hashmap* map =
        static_cast<const corvelle::Hashmap*>(R_ExternalPtrAddr(handle));
    if (map == nullptr) Rf_error("not a live map");
    const char* names[] = {"entries", "buckets", "key_used", "value_used", "key_slots",
                           "value_slots", "buffer_capacity", ""};
    SEXP result = Rf_protect(Rf_mkNamed(REALSXP, names));
    double* out = REAL(result);
    out[0] = static_cast<double>(map->table.size());
    out[1] = static_cast<double>(map->table.bucket_count());
    out[2] = static_cast<double>(map->key_refs.used());
    out[3] = static_cast<double>(map->value_refs.used());
    out[4] = static_cast<double>(XLENGTH(map->key_refs.list()));
    out[5] = static_cast<double>(XLENGTH(map->value_refs.list()));
    out[6] = static_cast<double>(map->hasher.serializer.capacity());
    Rf_unprotect(1);
    return result;
}

namespace {

SEXP raw_copy(const unsigned char* data, std::size_t n) {
    SEXP out = Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(n));
    if (n > 0) std::memcpy(RAW(out), data, n);
    return out;
}

}  // namespace

// The bytes a key is hashed from, however long.
extern "C" SEXP corvelle_test_key_bytes(SEXP x) {
    corvelle::ByteBuffer buffer;
    corvelle::BufferSink sink(buffer);
    corvelle::KeyWriter writer;
    writer.write(x, sink);
    return raw_copy(buffer.data(), buffer.size());
}

// The key's hash code, as a map computes it, in hex.
extern "C" SEXP corvelle_test_key_hash(SEXP x) {
    corvelle::RSerializer serializer;
    const std::uint64_t code = serializer.hash(x);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(code));
    return Rf_mkString(hex);
}

// The hash code of the bytes of a raw vector from `offset` on, in hex.
extern "C" SEXP corvelle_test_murmur(SEXP raw, SEXP offset) {
    const std::size_t skip = static_cast<std::size_t>(Rf_asInteger(offset));
    const std::uint64_t code =
        corvelle::murmur_hash_64a(RAW(raw) + skip, static_cast<std::size_t>(XLENGTH(raw)) - skip);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(code));
    return Rf_mkString(hex);
}
