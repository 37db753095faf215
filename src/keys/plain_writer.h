// Writes R's binary serialization format (version 3, body only) for plain
// data without calling R: NULL, atomic vectors, lists, expression vectors,
// pairlists, language objects, symbols and attributes, closures whose
// environment is a special environment or a namespace, and namespaces.
//
// Where R's own serializer would make one key two, the writer writes what
// identical() sees instead:
// - ALTREP vectors (compact sequences, sort() wrappers) in ordinary form;
// - vectors without the "growable" bit that assignment past the end sets;
// - closures with their uncompiled body and without the JIT's marks.
//
// Anything else (ordinary environments, external pointers, builtins, S4
// objects, promises, byte code outside a closure) is left to R's serializer:
// `write` then returns false.
#ifndef CORVELLE_KEYS_PLAIN_WRITER_H
#define CORVELLE_KEYS_PLAIN_WRITER_H

#include "host/r_api.h"
#include "keys/byte_buffer.h"

#include <vector>

namespace corvelle {

// General-purpose bits: the S4 bit is part of a value's identity; the other
// bits a vector or closure may carry (growable, JIT marks) are not.
constexpr int kIdentityLevelsMask = 1 << 4;

class PlainWriter {
public:
    PlainWriter() { refs_.reserve(kReservedRefs); }

    // Appends x's serialization to `out`. False when x holds something this
    // writer does not handle; `out` then holds a partial write. Throws
    // corvelle::Error when the buffer cannot grow.
    bool write(SEXP x, ByteBuffer& out);

private:
    static constexpr std::size_t kReservedRefs = 64;
    // Deeper structures go to R's serializer, which checks the C stack.
    static constexpr int kMaxDepth = 2000;

    bool item(SEXP s, int depth);
    bool vector_item(SEXP s, int depth);
    void chars(SEXP c);
    void flags(int type, int levels, bool is_object, bool has_attr, bool has_tag);
    void length(R_xlen_t n);
    void integer(int value) {
        if (!out_->reserve_more(sizeof value)) out_of_memory(sizeof value);
        out_->put_unchecked(value);
    }
    void bytes(const void* data, std::size_t n) {
        if (n != 0 && !out_->append(data, n)) out_of_memory(n);
    }
    [[noreturn]] void out_of_memory(std::size_t n) const;
    bool scalar_string(SEXP s);
    template <typename T, typename Region>
    void elements(SEXP s, const T* direct, Region region);

    // Symbols and namespaces, numbered from 1 in order of first appearance.
    int ref_index(SEXP s) const;

    ByteBuffer* out_ = nullptr;
    std::vector<SEXP> refs_;
};

}  // namespace corvelle

#endif
