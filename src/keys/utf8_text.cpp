#include "keys/utf8_text.h"

#include <R_ext/Riconv.h>

#include <cerrno>
#include <cstring>

namespace corvelle {

namespace {

constexpr std::size_t kNoConversion = static_cast<std::size_t>(-1);

// A converter opened once for the session: opening one costs more than
// converting a short string. None is ever closed.
void* converter_from(const char* from) {
    void* handle = Riconv_open("UTF-8", from);
    return handle == reinterpret_cast<void*>(-1) ? nullptr : handle;
}

void* latin1_converter() {
    static void* const handle = converter_from("CP1252");
    return handle;
}

// UTF-8 to UTF-8: what R's translation does to native text in a UTF-8
// locale, which keeps what iconv() takes for UTF-8 and writes the rest as
// "<xx>".
void* utf8_converter() {
    static void* const handle = converter_from("UTF-8");
    return handle;
}

// Whether R's translation of native text in a UTF-8 locale leaves these
// bytes as they are: well-formed UTF-8, or bytes iconv() passes although
// they are not (code points past Unicode's end, the five- and six-byte
// forms of old UTF-8). Decided by the converter, not the locale.
bool read_as_utf8(const char* bytes, std::size_t n) noexcept {
    if (valid_utf8(bytes, n)) return true;
    void* const converter = utf8_converter();
    if (converter == nullptr) return false;
    Riconv(converter, nullptr, nullptr, nullptr, nullptr);
    const char* from = bytes;
    std::size_t in_left = n;
    const char* expected = bytes;
    const char* const end = bytes + n;
    char out[256];
    for (;;) {
        char* to = out;
        std::size_t room = sizeof out;
        const std::size_t done = Riconv(converter, &from, &in_left, &to, &room);
        const std::size_t made = static_cast<std::size_t>(to - out);
        if (made > static_cast<std::size_t>(end - expected) ||
            std::memcmp(out, expected, made) != 0) {
            return false;
        }
        expected += made;
        if (done != static_cast<std::size_t>(-1)) break;
        if (errno != E2BIG) return false;
    }
    return expected == end;
}

// Converts n bytes into `out` (converted_text_room(n) bytes) as R's
// translation to UTF-8 does: each byte the converter refuses is written as
// "<xx>" and the conversion goes on after it. The number of bytes written,
// or kNoConversion.
std::size_t convert(void* converter, const char* in, std::size_t n, char* out) noexcept {
    static const char digits[] = "0123456789abcdef";
    if (converter == nullptr) return kNoConversion;
    Riconv(converter, nullptr, nullptr, nullptr, nullptr);
    const char* from = in;
    std::size_t in_left = n;
    char* to = out;
    std::size_t room = converted_text_room(n);
    while (in_left > 0) {
        if (Riconv(converter, &from, &in_left, &to, &room) != static_cast<std::size_t>(-1)) break;
        // At most four bytes come of one: only a converter that is not what
        // it says runs out of room.
        if (errno == E2BIG || room < 4) return kNoConversion;
        const unsigned char byte = static_cast<unsigned char>(*from);
        to[0] = '<';
        to[1] = digits[byte >> 4];
        to[2] = digits[byte & 0x0F];
        to[3] = '>';
        to += 4;
        room -= 4;
        ++from;
        --in_left;
    }
    return static_cast<std::size_t>(to - out);
}

// Where a string's key text comes from.
enum class Source { own_bytes, own_bytes_as_utf8, latin1 };

Source source_of(SEXP c, int levels) noexcept {
    if ((levels & (kAsciiMask | kUtf8Mask | kBytesMask)) != 0) return Source::own_bytes;
    if ((levels & kLatin1Mask) != 0) return Source::latin1;
    return read_as_utf8(R_CHAR(c), static_cast<std::size_t>(LENGTH(c))) ? Source::own_bytes_as_utf8
                                                                        : Source::own_bytes;
}

KeyText key_text_from(SEXP c, int levels, Source source, char* scratch) noexcept {
    const KeyText own{levels, R_CHAR(c), static_cast<std::size_t>(LENGTH(c))};
    switch (source) {
    case Source::own_bytes:
        return own;
    case Source::own_bytes_as_utf8:
        return KeyText{kUtf8Mask, own.data, own.size};
    case Source::latin1:
        break;
    }
    const std::size_t n = convert(latin1_converter(), own.data, own.size, scratch);
    if (n == kNoConversion) return own;
    return KeyText{all_ascii(scratch, n) ? kAsciiMask : kUtf8Mask, scratch, n};
}

}  // namespace

KeyText key_text(SEXP c, char* scratch) noexcept {
    const int levels = encoding_bits(c);
    return key_text_from(c, levels, source_of(c, levels), scratch);
}

KeyText key_text(SEXP c, std::string& scratch) {
    const int levels = encoding_bits(c);
    const Source source = source_of(c, levels);
    if (source == Source::latin1) {
        const std::size_t room = converted_text_room(static_cast<std::size_t>(LENGTH(c)));
        if (scratch.size() < room) scratch.resize(room);
    }
    return key_text_from(c, levels, source, &scratch[0]);
}

bool key_text_needs_scratch(SEXP c) noexcept { return (encoding_bits(c) & kLatin1Mask) != 0; }

bool same_key_text(SEXP a, SEXP b) {
    if (a == b) return true;
    if (a == NA_STRING || b == NA_STRING) return false;
    static std::string scratch_a;
    static std::string scratch_b;
    const KeyText x = key_text(a, scratch_a);
    const KeyText y = key_text(b, scratch_b);
    return x.mark == y.mark && x.size == y.size && std::memcmp(x.data, y.data, x.size) == 0;
}

bool latin1_to_utf8(SEXP c, std::string& out) {
    const std::size_t n = static_cast<std::size_t>(LENGTH(c));
    out.resize(converted_text_room(n));
    const std::size_t written = convert(latin1_converter(), R_CHAR(c), n, &out[0]);
    if (written == kNoConversion) return false;
    out.resize(written);
    return true;
}

NativeToUtf8::~NativeToUtf8() {
    if (handle_ != nullptr) Riconv_close(handle_);
}

bool NativeToUtf8::convert(const char* bytes, std::size_t n, std::string& out) {
    if (!opened_) {
        opened_ = true;
        handle_ = converter_from("");
    }
    if (handle_ == nullptr) return false;
    out.resize(converted_text_room(n));
    Riconv(handle_, nullptr, nullptr, nullptr, nullptr);
    const char* from = bytes;
    std::size_t in_left = n;
    char* to = &out[0];
    std::size_t room = out.size();
    if (Riconv(handle_, &from, &in_left, &to, &room) == kNoConversion) return false;
    // Ends a shift state, for the stateful encodings some locales have.
    if (Riconv(handle_, nullptr, nullptr, &to, &room) == kNoConversion) return false;
    out.resize(out.size() - room);
    return true;
}

bool valid_utf8(const char* bytes, std::size_t n) noexcept {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t i = 0;
    while (i < n) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t more;
        unsigned int least;
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            least = 0x10000;
        } else {
            return false;
        }
        if (n - i <= more) return false;
        unsigned int code = lead & (0x3F >> more);
        for (std::size_t k = 1; k <= more; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and code points past Unicode's end.
        if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
        i += more + 1;
    }
    return true;
}

bool all_ascii(const char* bytes, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
    }
    return true;
}

}  // namespace corvelle
