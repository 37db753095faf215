#include "keys/utf8_text.h"

#include <R_ext/Riconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace corvelle {

namespace {

// Closes the converter however the conversion ends.
class Converter {
public:
    Converter(const char* to, const char* from) : handle_(Riconv_open(to, from)) {}
    ~Converter() {
        if (ok()) Riconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return handle_ != reinterpret_cast<void*>(-1); }
    void* get() const { return handle_; }

private:
    void* handle_;
};

}  // namespace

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

bool latin1_to_utf8(SEXP c, std::string& out) {
    Converter converter("UTF-8", "CP1252");
    if (!converter.ok()) return false;
    const char* in = R_CHAR(c);
    size_t in_left = static_cast<size_t>(LENGTH(c));
    out.assign(in_left * 3 + 8, '\0');
    char* to = &out[0];
    size_t to_left = out.size();
    while (in_left > 0) {
        size_t done = Riconv(converter.get(), &in, &in_left, &to, &to_left);
        if (done != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            const size_t used = out.size() - to_left;
            out.resize(out.size() * 2);
            to = &out[0] + used;
            to_left = out.size() - used;
            continue;
        }
        // An invalid or incomplete byte: written as R writes it.
        if (to_left < 5) {
            const size_t used = out.size() - to_left;
            out.resize(out.size() + 16);
            to = &out[0] + used;
            to_left = out.size() - used;
        }
        std::snprintf(to, 5, "<%02x>", static_cast<unsigned char>(*in));
        to += 4;
        to_left -= 4;
        ++in;
        --in_left;
    }
    out.resize(out.size() - to_left);
    return true;
}

}  // namespace corvelle
