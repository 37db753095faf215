// Writes the bytes a key is hashed from: R's binary serialization format
// (version 3, body only) in a canonical form, so that values identical()
// calls the same are written alike. Handles every R type itself and runs no
// R code; deep values are walked with an explicit stack, not recursion.
//
// For ordinary data the bytes are exactly R's own. They differ where R's
// bytes would split one key into two:
// - attributes in one canonical order, at every depth; row names written
//   in R's compact form whether stored compactly or as 1:n;
// - -0 as 0, every NA as NA_real_, every other NaN as R's NaN (also in
//   complex parts);
// - strings as their key text (utf8_text.h), never through the locale,
//   which may change while a key is stored: latin1 in its UTF-8 form,
//   marked UTF-8 (or ASCII when the form is ASCII, as "<81>" for a byte
//   Windows-1252 leaves undefined); native text marked UTF-8 when a UTF-8
//   locale reads its bytes as they are, else as it is; ASCII, UTF-8 and
//   "bytes" strings as they are;
// - the cells of a pairlist after its first as plain cells: identical()
//   compares only their heads and tags;
// - ALTREP vectors (compact sequences, sort() wrappers) in ordinary form;
//   no "growable" bit, no JIT marks, byte code as the expression it runs;
// - closures without srcref attributes anywhere in them.
//
// Attributes that share a name, which R's own functions never make (only a
// crafted stream does), keep their order among themselves. identical()
// matches each attribute of its first argument with the first of that
// name in the second, so for such objects it is neither symmetric nor
// transitive, and no hash can agree with it; the map's own comparison
// still decides, so such a key is found at least by the very object.
//
// References are written by identity, not contents, since their contents
// may change while they are keys: environments (except the global, base
// and empty environments and the base namespace, written as R does),
// external pointers (their C address, which identical() compares), weak
// references and primitives. Promises and other internal objects are
// written as their type alone and left to identical().
#ifndef CORVELLE_KEYS_KEY_WRITER_H
#define CORVELLE_KEYS_KEY_WRITER_H

#include "host/r_api.h"
#include "keys/utf8_text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvelle {

// The S4 bit is part of a value's identity; the other general-purpose bits
// an object may carry (a vector's growable bit, the JIT's marks on a
// closure, argument-matching bits on pairlist cells) are not.
constexpr int kS4ObjectMask = 1 << 4;

// Looks up the symbols the writer compares with, once, at load time:
// installing a symbol allocates, which hashing a key must not do.
void init_key_writer_symbols();

// How the writer reads an external pointer's address, which is its
// identity. By default R_ExternalPtrAddr; the package sets a reader that
// first attaches a map read from a stream to its handle (see
// attached_map()), so a handle hashes by the address it is used with.
// The reader runs no R code and allocates nothing.
using PointerAddressReader = void* (*)(SEXP);
void set_pointer_address_reader(PointerAddressReader reader);

class KeyWriter {
public:
    KeyWriter();

    // Writes x to `sink` (a BufferSink or a StreamSink). Writing the same
    // unchanged value twice gives the same bytes. A user interrupt or an R
    // error in an ALTREP method arrives as an RUnwind exception.
    template <typename Sink>
    void write(SEXP x, Sink& sink);

    // Writes the bytes of an element of a plain atomic vector of `type`
    // taken as a key on its own: the vector of length one that holds it,
    // without attributes, as as.list() gives it, but without building that
    // vector. `element` points at the element: its CHARSXP for a character
    // vector, else its value.
    template <typename Sink>
    void write_element(int type, const void* element, Sink& sink);

    // The flag word written before a string's text whose encoding bits
    // (its key text's mark) are `levels`.
    static int text_flags(int levels) noexcept;

    // The last value's depth of nesting, as identical() recurses into it.
    std::size_t last_depth() const noexcept { return max_depth_; }

    // Writes keys that other R processes read back (see portable_key_bytes()):
    // a namespace as R's serializer writes it, by name, and a primitive by
    // its name; every other reference (an environment, an external pointer,
    // a weak reference) and every internal object is an argument error,
    // since its identity is an address in this process. Native text outside
    // a UTF-8 locale is written as its UTF-8 form, converted through the
    // locale, since another process may read it in another; text the locale
    // cannot read keeps its own bytes. The bytes are then
    // a serialization body R's unserialize() reads. Only the writer's
    // reference branches look at the flag, so hashing pays nothing for it.
    void set_portable(bool portable) noexcept { portable_ = portable; }

private:
    enum class Step : unsigned char {
        item,           // a whole value
        list_elements,  // the remaining elements of a list, from `index`
        attribute,      // one attribute: its tag, then its value
        end_of_list,    // the end of a pairlist
        pairlist_rest,  // what follows a pairlist's cell
    };
    // Where an item stands: how deeply nested, and whether inside a closure
    // (where srcref attributes are left out).
    struct Context {
        std::uint32_t depth;
        bool in_closure;
        Context child() const { return Context{depth + 1, in_closure}; }
        Context child_in_closure(bool closure) const { return Context{depth + 1, closure}; }
    };
    // A step still to take, on the explicit stack that replaces recursion.
    struct Task {
        SEXP sexp;
        SEXP tag;  // an attribute's name
        R_xlen_t index;
        Context context;
        Step step;
    };

    struct Attribute {
        SEXP tag;
        SEXP value;
    };

    template <typename Sink>
    class Session;

    std::vector<Task> tasks_;
    // Symbols (and, in portable keys, namespaces) written so far, in order (a later one is written
    // as its position), and beyond a few of them an index to find them by.
    std::vector<SEXP> refs_;
    std::unordered_map<SEXP, std::uint32_t> ref_index_;
    // One object's attributes while they are put in order.
    std::vector<Attribute> attributes_;
    std::string text_;
    // Native text's UTF-8 form, in portable keys outside a UTF-8 locale.
    NativeToUtf8 native_to_utf8_;
    std::size_t max_depth_ = 0;
    bool portable_ = false;
    // Work done since the last check for a user interrupt, across keys.
    std::size_t work_ = 0;
};

}  // namespace corvelle

#endif
