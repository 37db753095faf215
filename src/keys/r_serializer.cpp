#include "keys/r_serializer.h"

#include "host/barrier.h"
#include "keys/hash_sinks.h"
#include "keys/murmur_hash.h"

#include <cstring>
#include <string>

namespace corvelle {

namespace {

// identical() recurses once per level of nesting; this bounds what one
// level of it takes from the C stack (measured: about 115 bytes per level
// of a nested list, so 70,000 levels overflow an 8 MB stack), with room to
// spare for attributes and pairlists.
constexpr std::size_t kStackPerLevel = 256;
// Values shallower than this are compared well within any stack R runs on.
constexpr std::size_t kShallowDepth = 256;

// Whether R's C stack has `bytes` to spare below its limit. R's own check
// raises an R error when it has not; caught, it lets the key be refused as
// too deep.
bool stack_has_room(std::size_t bytes) {
    return finishes_without_r_error([bytes]() { R_CheckStack2(bytes); });
}

}  // namespace

std::uint64_t RSerializer::hash(SEXP x) {
    // A plain scalar, the commonest single key, is hashed as the element it
    // holds (the same code, by hash_element()'s contract) without a walk of
    // the writer.
    const int type = TYPEOF(x);
    if ((type == STRSXP || type == INTSXP || type == REALSXP || type == LGLSXP) && !ALTREP(x) &&
        XLENGTH(x) == 1 && !has_any_attribute(x)) {
        switch (type) {
        case STRSXP: {
            const SEXP text = STRING_ELT(x, 0);
            return hash_element(type, &text);
        }
        case REALSXP:
            return hash_element(type, REAL(x));
        case INTSXP:
            return hash_element(type, INTEGER(x));
        default:
            return hash_element(type, LOGICAL(x));
        }
    }
    std::uint64_t code;
    BufferSink buffered(buffer_);
    writer_.write(x, buffered);
    if (!buffered.measuring()) {
        code = murmur_hash_64a(buffer_.data(), buffer_.size());
    } else {
        MurmurStream stream(buffered.total());
        StreamSink streamed(stream);
        writer_.write(x, streamed);
        code = stream.finish();
    }
    const std::size_t depth = writer_.last_depth();
    // A clear R error here, before the table compares anything, rather
    // than a C stack overflow inside identical().
    if (depth > kShallowDepth && !stack_has_room(depth * kStackPerLevel)) {
        throw Error(ErrorKind::key_limit,
                    "this key is nested " + std::to_string(depth) +
                        " levels deep, too deep for identical() to compare on what is left "
                        "of R's C stack");
    }
    return code;
}

void RSerializer::learn_prefix(int type, NumberPrefix& prefix) {
    // Any value: only the bytes before it are kept. They are the flag word
    // and the length, whatever the value; checked by the tests, which hash
    // the same numbers as elements and as scalars.
    const double zero[2] = {0, 0};
    const SEXP na = NA_STRING;
    FixedSink fixed;
    writer_.write_element(type, type == STRSXP ? static_cast<const void*>(&na) : zero, fixed);
    std::memcpy(prefix.bytes, fixed.data(), sizeof prefix.bytes);
    prefix.known = true;
}

std::uint64_t RSerializer::hash_other_element(int type, const void* element) {
    if (type != STRSXP) {
        // A number's bytes are few and of a known size.
        FixedSink fixed;
        writer_.write_element(type, element, fixed);
        return murmur_hash_64a(fixed.data(), fixed.size());
    }
    std::uint64_t code;
    if (hash_own_text(*static_cast<const SEXP*>(element), code)) return code;
    BufferSink buffered(buffer_);
    writer_.write_element(type, element, buffered);
    if (!buffered.measuring()) return murmur_hash_64a(buffer_.data(), buffer_.size());
    // A string longer than the buffer's ceiling.
    MurmurStream stream(buffered.total());
    StreamSink streamed(stream);
    writer_.write_element(type, element, streamed);
    return stream.finish();
}

bool RSerializer::hash_own_text(SEXP c, std::uint64_t& code) {
    // A short string is most keys: as many bytes as fit on the stack.
    constexpr std::size_t kShortText = 112;
    if (c == NA_STRING) return false;
    // ASCII, UTF-8 and bytes strings are their own key text (utf8_text.h);
    // latin1 and native text take the writer's conversions.
    const int levels = encoding_bits(c);
    if ((levels & (kAsciiMask | kUtf8Mask | kBytesMask)) == 0) return false;
    const std::size_t n = static_cast<std::size_t>(LENGTH(c));
    if (n > kShortText) return false;
    if (!string_prefix_.known) learn_prefix(STRSXP, string_prefix_);
    // The bytes write_element() gives: the vector's flag word and length,
    // the string's flag word and length, then its text.
    unsigned char bytes[sizeof string_prefix_.bytes + 2 * sizeof(int) + kShortText];
    const int text_header[2] = {KeyWriter::text_flags(levels), static_cast<int>(n)};
    std::memcpy(bytes, string_prefix_.bytes, sizeof string_prefix_.bytes);
    std::memcpy(bytes + sizeof string_prefix_.bytes, text_header, sizeof text_header);
    const std::size_t header = sizeof string_prefix_.bytes + sizeof text_header;
    std::memcpy(bytes + header, R_CHAR(c), n);
    code = murmur_hash_64a(bytes, header + n);
    return true;
}

}  // namespace corvelle
