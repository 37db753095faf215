/*
 * Walks an R value depth first and appends a flag word, any length and the contents of each node
 * to the caller's buffer. A call starts in `write`, which sends one bare string down a short path
 * and everything else to `item`; `item` and `vector_item` then call each other for nested values
 * and attributes. Symbols and namespaces get a number at first sight and are written as that
 * number afterwards, so the order of visits is part of the output. A false from any level ends the
 * whole walk.
 */
#include "keys/plain_writer.h"

#include "host/barrier.h"

#include <cstdint>
#include <string>

namespace corvelle {

namespace {

// Codes of R's serialization format.
constexpr int kRefSxp = 255;
constexpr int kNilValueSxp = 254;
constexpr int kGlobalEnvSxp = 253;
constexpr int kUnboundValueSxp = 252;
constexpr int kMissingArgSxp = 251;
constexpr int kBaseNamespaceSxp = 247;
constexpr int kNamespaceSxp = 249;
constexpr int kEmptyEnvSxp = 242;
constexpr int kBaseEnvSxp = 241;
// A reference index shares its word with the 8-bit code, so the largest that fits is 2147483647 >>
// 8 = 8388607.
constexpr int kMaxPackedIndex = INT32_MAX >> 8;

// Bits of a string's flags that R itself never writes.
constexpr int kCachedMask = 1 << 5;
constexpr int kHashAshMask = 1;

// Matches by address. Zero can mean "not special" because the codes run from 241 to 254.
int special_code(SEXP s) {
    if (s == R_NilValue) return kNilValueSxp;
    if (s == R_EmptyEnv) return kEmptyEnvSxp;
    if (s == R_BaseEnv) return kBaseEnvSxp;
    if (s == R_GlobalEnv) return kGlobalEnvSxp;
    if (s == R_UnboundValue) return kUnboundValueSxp;
    if (s == R_MissingArg) return kMissingArgSxp;
    if (s == R_BaseNamespace) return kBaseNamespaceSxp;
    return 0;
}

// Elements per chunk of the stack buffer in `elements`: 4 KB for doubles, 8 KB for complex values.
constexpr R_xlen_t kRegionChunk = 512;

}  // namespace

bool PlainWriter::write(SEXP x, ByteBuffer& out) {
    out_ = &out;
    // Reference numbers count from the start of one serialization; left over from an earlier key,
    // they would make equal keys differ.
    refs_.clear();
    if (TYPEOF(x) == STRSXP && !ALTREP(x) && XLENGTH(x) == 1 && ATTRIB(x) == R_NilValue) {
        return scalar_string(x);
    }
    return item(x, 0);
}

void PlainWriter::out_of_memory(std::size_t n) const {
    throw Error("Corvelle: cannot allocate " + std::to_string(out_->wanted(n)) +
                " bytes to serialize a key");
}

// The commonest key, a plain string, without the general path's dispatch.
bool PlainWriter::scalar_string(SEXP s) {
    // Must give the same words as `vector_item` for this string, or a key's bytes would depend on
    // the path taken.
    flags(STRSXP, LEVELS(s) & kIdentityLevelsMask, false, false, false);
    integer(1);
    chars(STRING_ELT(s, 0));
    return true;
}

// The type fills the low 8 bits, the three marks bits 8 to 10, and the levels start at bit 12. A
// factor, an integer vector (13) with a class and attributes, gives 13 + 256 + 512 = 781.
void PlainWriter::flags(int type, int levels, bool is_object, bool has_attr, bool has_tag) {
    int packed = type | (levels << 12);
    if (is_object) packed |= 1 << 8;
    if (has_attr) packed |= 1 << 9;
    if (has_tag) packed |= 1 << 10;
    integer(packed);
}

void PlainWriter::length(R_xlen_t n) {
    if (n > INT32_MAX) {
        // A long vector's length is -1, then its high and low 32-bit halves: 4294967301 is written
        // as -1, 1, 5.
        integer(-1);
        integer(static_cast<int>(n / 4294967296LL));
        integer(static_cast<int>(n % 4294967296LL));
    } else {
        integer(static_cast<int>(n));
    }
}

void PlainWriter::chars(SEXP c) {
    // The cache and hash bits describe the session's string object, not its text; the encoding
    // bits stay, so levels of 97 become 64.
    flags(CHARSXP, LEVELS(c) & ~(kCachedMask | kHashAshMask), false, false, false);
    if (c == NA_STRING) {
        // Length -1 sets the missing string apart from the text "NA", which has length 2.
        integer(-1);
        return;
    }
    int n = LENGTH(c);
    integer(n);
    bytes(R_CHAR(c), static_cast<std::size_t>(n));
}

int PlainWriter::ref_index(SEXP s) const {
    // A linear search, so its cost grows with the distinct symbols and namespaces in one key.
    for (std::size_t i = 0; i < refs_.size(); ++i) {
        if (refs_[i] == s) return static_cast<int>(i + 1);
    }
    return 0;
}

template <typename T, typename Region>
void PlainWriter::elements(SEXP s, const T* direct, Region region) {
    const R_xlen_t n = XLENGTH(s);
    if (direct != nullptr) {
        bytes(direct, static_cast<std::size_t>(n) * sizeof(T));
        return;
    }
    // ALTREP: elements in chunks, without expanding the object.
    T chunk[kRegionChunk];
    // 1200 elements take three rounds, of 512, 512 and 176; `got` keeps the unused end of the last
    // chunk out.
    for (R_xlen_t start = 0; start < n; start += kRegionChunk) {
        R_xlen_t got = region(s, start, kRegionChunk, chunk);
        bytes(chunk, static_cast<std::size_t>(got) * sizeof(T));
    }
}

bool PlainWriter::vector_item(SEXP s, int depth) {
    const int type = TYPEOF(s);
    const bool has_attr = ATTRIB(s) != R_NilValue;
    const bool alt = ALTREP(s) != 0;
    flags(type, LEVELS(s) & kIdentityLevelsMask, OBJECT(s) != 0, has_attr, false);
    length(XLENGTH(s));
    switch (type) {
    case LGLSXP:
        // The data pointer is not asked for on an ALTREP vector, since that could make R expand
        // it.
        elements<int>(s, alt ? nullptr : LOGICAL(s), LOGICAL_GET_REGION);
        break;
    case INTSXP:
        elements<int>(s, alt ? nullptr : INTEGER(s), INTEGER_GET_REGION);
        break;
    case REALSXP:
        elements<double>(s, alt ? nullptr : REAL(s), REAL_GET_REGION);
        break;
    case CPLXSXP:
        elements<Rcomplex>(s, alt ? nullptr : COMPLEX(s), COMPLEX_GET_REGION);
        break;
    case RAWSXP:
        elements<Rbyte>(s, alt ? nullptr : RAW(s), RAW_GET_REGION);
        break;
    case STRSXP: {
        const R_xlen_t n = XLENGTH(s);
        for (R_xlen_t i = 0; i < n; ++i) chars(STRING_ELT(s, i));
        break;
    }
    default: {  // VECSXP, EXPRSXP
        const R_xlen_t n = XLENGTH(s);
        for (R_xlen_t i = 0; i < n; ++i) {
            if (!item(VECTOR_ELT(s, i), depth + 1)) return false;
        }
    }
    }
    // Attributes follow the elements here, whereas pairlist cells and closures write theirs first.
    return !has_attr || item(ATTRIB(s), depth + 1);
}

bool PlainWriter::item(SEXP s, int depth) {
    if (depth > kMaxDepth) return false;
    // Pairlists continue through their CDR in this loop, as R does, so a
    // long pairlist does not deepen the recursion.
    for (;;) {
        // Comes before the reference lookup, so special environments take no number. It also ends
        // a pairlist: the final CDR is NULL, written as 254.
        if (int code = special_code(s)) {
            integer(code);
            return true;
        }
        const int type = TYPEOF(s);
        if (type == SYMSXP || type == ENVSXP) {
            if (int index = ref_index(s)) {
                if (index > kMaxPackedIndex) {
                    integer(kRefSxp);
                    integer(index);
                } else {
                    // The first symbol seen, index 1, comes back as (1 << 8) | 255 = 511.
                    integer((index << 8) | kRefSxp);
                }
                return true;
            }
        }
        switch (type) {
        case SYMSXP:
            refs_.push_back(s);
            integer(SYMSXP);
            chars(PRINTNAME(s));
            return true;
        case ENVSXP: {
            // The base namespace has already been handled by its special code.
            if (R_IsPackageEnv(s) || !R_IsNamespaceEnv(s)) return false;
            // A namespace is written as its name and version.
            SEXP name_version = R_NamespaceEnvSpec(s);
            if (TYPEOF(name_version) != STRSXP) return false;
            refs_.push_back(s);
            integer(kNamespaceSxp);
            // The format has a zero word before this length, and the strings follow without a
            // vector flag word.
            integer(0);
            length(XLENGTH(name_version));
            for (R_xlen_t i = 0; i < XLENGTH(name_version); ++i) chars(STRING_ELT(name_version, i));
            return true;
        }
        case LISTSXP:
        case LANGSXP: {
            const bool has_attr = ATTRIB(s) != R_NilValue;
            const bool has_tag = TAG(s) != R_NilValue;
            // Unlike vectors and closures, cells keep all their level bits.
            flags(type, LEVELS(s), OBJECT(s) != 0, has_attr, has_tag);
            if (has_attr && !item(ATTRIB(s), depth + 1)) return false;
            if (has_tag && !item(TAG(s), depth + 1)) return false;
            if (!item(CAR(s), depth + 1)) return false;
            s = CDR(s);
            continue;
        }
        case CLOSXP: {
            const bool has_attr = ATTRIB(s) != R_NilValue;
            // The tag mark is set on every closure, as R's format does.
            flags(CLOSXP, LEVELS(s) & kIdentityLevelsMask, OBJECT(s) != 0, has_attr, true);
            if (has_attr && !item(ATTRIB(s), depth + 1)) return false;
            if (!item(CLOENV(s), depth + 1)) return false;
            if (!item(FORMALS(s), depth + 1)) return false;
            s = R_ClosureExpr(s);
            // The body becomes the next value of the loop at the same depth, unless it is still
            // byte code.
            if (TYPEOF(s) == BCODESXP) return false;
            continue;
        }
        case LGLSXP:
        case INTSXP:
        case REALSXP:
        case CPLXSXP:
        case STRSXP:
        case RAWSXP:
        case VECSXP:
        case EXPRSXP:
            return vector_item(s, depth);
        default:
            return false;
        }
    }
}

}  // namespace corvelle
