#include "keys/utf8_text.h"

#include <R_ext/Riconv.h>

#include <langinfo.h>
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

bool utf8_locale() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr &&
           (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

bool to_utf8(SEXP c, bool latin1, std::string& out) {
    Converter converter("UTF-8", latin1 ? "CP1252" : "");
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
