#include "keys/r_serializer.h"

#include "host/barrier.h"

#include <cstdint>
#include <cstring>

namespace corvelle {

namespace {

// "B\n", then the format version, the writer's and the minimum reader's R
// versions, and the length of the native encoding name that follows.
constexpr std::size_t kFixedHeader = 2 + 3 * 4;

std::size_t header_length(const ByteBuffer& buffer) {
    if (buffer.size() < kFixedHeader + 4) return buffer.size();
    std::int32_t name_length = 0;
    std::memcpy(&name_length, buffer.data() + kFixedHeader, sizeof name_length);
    std::size_t total = kFixedHeader + 4 + static_cast<std::size_t>(name_length);
    return total > buffer.size() ? buffer.size() : total;
}

}  // namespace

RSerializer::RSerializer() {
    R_InitOutPStream(&stream_, static_cast<R_pstream_data_t>(&buffer_), R_pstream_binary_format, 3,
                     write_char, write_callback, nullptr, R_NilValue);
}

void RSerializer::write_callback(R_outpstream_t stream, void* bytes, int n) {
    if (n <= 0) return;
    ByteBuffer* buffer = static_cast<ByteBuffer*>(stream->data);
    if (!buffer->append(bytes, static_cast<std::size_t>(n))) {
        // Nothing in this frame needs destroying: R may jump out of it.
        Rf_errorcall(R_NilValue, "Corvelle: cannot allocate %.0f bytes to serialize a key",
                     static_cast<double>(buffer->wanted(static_cast<std::size_t>(n))));
    }
}

void RSerializer::write_char(R_outpstream_t stream, int c) {
    unsigned char byte = static_cast<unsigned char>(c);
    write_callback(stream, &byte, 1);
}

ByteView RSerializer::serialize(SEXP x) {
    buffer_.clear();
    if (writer_.write(x, buffer_)) return ByteView{buffer_.data(), buffer_.size()};
    buffer_.clear();
    return serialize_with_r(x);
}

ByteView RSerializer::serialize_with_r(SEXP x) {
    R_outpstream_t stream = &stream_;
    unwind_protect([x, stream]() {
        SEXP target = x;
        int protected_count = 0;
        if (TYPEOF(x) == CLOSXP) {
            // A closure is hashed as it serializes before R's JIT compiles
            // or marks it, so it stays findable after a few calls.
            target = Rf_protect(Rf_shallow_duplicate(x));
            ++protected_count;
            SET_BODY(target, R_ClosureExpr(x));
            SETLEVELS(target, LEVELS(target) & kIdentityLevelsMask);
        }
        R_Serialize(target, stream);
        Rf_unprotect(protected_count);
        return R_NilValue;
    });
    std::size_t skip = header_length(buffer_);
    return ByteView{buffer_.data() + skip, buffer_.size() - skip};
}

}  // namespace corvelle
