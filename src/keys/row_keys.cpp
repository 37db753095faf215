#include "keys/row_keys.h"

#include "host/barrier.h"
#include "host/r_types.h"
#include "keys/hash_sinks.h"
#include "keys/murmur_hash.h"
#include "keys/same_number.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace corvelle {

namespace {

// The parts of the caches this file makes (the rows() object's own parts
// are read by name: row_parts()).
constexpr R_xlen_t kKeyCache = 0;
constexpr R_xlen_t kCodeCache = 1;
constexpr R_xlen_t kCodesKnown = 2;
// The bytes of a flags word and a length, which open every value's bytes.
constexpr std::size_t kValueHead = 2 * sizeof(int);

[[noreturn]] void malformed(const std::string& why) {
    throw Error(ErrorKind::argument, "`keys` is not an object rows() made: " + why);
}

// Whether the values at a and b (of one atomic type) are identical() as
// scalars; strings only by address, which suffices where a "no" only
// costs time.
inline bool same_element(int type, const void* a, const void* b) {
    return visit_atomic(type, [a, b](auto t) {
        using Element = typename decltype(t)::element;
        const Element& x = *static_cast<const Element*>(a);
        const Element& y = *static_cast<const Element*>(b);
        if constexpr (std::is_same<Element, SEXP>::value) {
            return x == y;
        } else {
            return same_value(x, y);
        }
    });
}

// Whether x's attributes are the very objects of the template's, tag by
// tag (as keys made from the same columns have them).
bool same_attribute_objects(SEXP x, SEXP model) {
    std::size_t in_x = 0;
    bool same = true;
    for_each_attribute(x, [&](SEXP tag, SEXP value) {
        ++in_x;
        if (!same) return;
        bool found = false;
        for_each_attribute(model, [&](SEXP model_tag, SEXP model_value) {
            if (!found && model_tag == tag) {
                found = true;
                same = model_value == value;
            }
        });
        same = same && found;
    });
    if (!same) return false;
    std::size_t in_model = 0;
    for_each_attribute(model, [&in_model](SEXP, SEXP) { ++in_model; });
    return in_x == in_model;
}

R_xlen_t read_length(SEXP x) {
    if (!ALTREP(x)) return XLENGTH(x);
    R_xlen_t n = 0;
    unwind_protect([x, &n]() { n = XLENGTH(x); });
    return n;
}

// The caches hang from the object's environment as the attribute below:
// an external pointer whose protected value is list(keys, codes, known)
// and whose address says that it was made in this process. One read back
// from a stream has a null address: its codes were made from strings that
// R may have re-encoded on the way, in another locale, so it is replaced
// (and nothing of it used). The environment is written into a key by its
// identity, so filling the caches changes no key that holds the object.
const char kMadeHere = 0;
void* made_here() noexcept { return const_cast<char*>(&kMadeHere); }

bool usable_caches(SEXP holder, R_xlen_t n) {
    if (TYPEOF(holder) != EXTPTRSXP || R_ExternalPtrAddr(holder) != made_here()) return false;
    SEXP caches = R_ExternalPtrProtected(holder);
    if (TYPEOF(caches) != VECSXP || XLENGTH(caches) != 3) return false;
    SEXP keys = VECTOR_ELT(caches, kKeyCache);
    SEXP codes = VECTOR_ELT(caches, kCodeCache);
    SEXP known = VECTOR_ELT(caches, kCodesKnown);
    return TYPEOF(keys) == VECSXP && XLENGTH(keys) == n && TYPEOF(codes) == REALSXP &&
           XLENGTH(codes) == n && TYPEOF(known) == LGLSXP && XLENGTH(known) == 1;
}

// The caches for `n` rows kept in `home`, made there when it has none this
// process made; protected until the caller unprotects them, so that R code
// run in the middle of a walk cannot take them away by changing `home`.
SEXP caches_of(SEXP home, R_xlen_t n) {
    return unwind_protect([home, n]() {
        SEXP name = Rf_install("corvelle_row_caches");
        SEXP holder = Rf_getAttrib(home, name);
        if (!usable_caches(holder, n)) {
            SEXP caches = Rf_protect(Rf_allocVector(VECSXP, 3));
            SET_VECTOR_ELT(caches, kKeyCache, Rf_allocVector(VECSXP, n));
            SET_VECTOR_ELT(caches, kCodeCache, Rf_allocVector(REALSXP, n));
            // A vector of its own: Rf_ScalarLogical() gives R's shared FALSE,
            // which the flag's write would turn TRUE for all of R.
            SEXP known = Rf_allocVector(LGLSXP, 1);
            *LOGICAL(known) = 0;
            SET_VECTOR_ELT(caches, kCodesKnown, known);
            holder = Rf_protect(R_MakeExternalPtr(made_here(), R_NilValue, caches));
            Rf_setAttrib(home, name, holder);
            Rf_unprotect(2);
        }
        SEXP caches = R_ExternalPtrProtected(holder);
        if (*LOGICAL(VECTOR_ELT(caches, kCodesKnown)) != 1) {
            *LOGICAL(VECTOR_ELT(caches, kCodesKnown)) = 0;
        }
        Rf_protect(caches);
        return caches;
    });
}

// The parts of the rows() object, found by the names rows() in R/rows.R
// gives them, so that its list is the one place they are laid out. One
// pass over a handful of short names, once per call.
struct RowParts {
    SEXP columns = nullptr;
    SEXP templates = nullptr;
    SEXP size = nullptr;
    SEXP caches = nullptr;
};

RowParts row_parts(SEXP rows) {
    RowParts parts;
    SEXP names = Rf_getAttrib(rows, R_NamesSymbol);
    const R_xlen_t n = XLENGTH(rows);
    if (TYPEOF(names) == STRSXP && XLENGTH(names) == n) {
        for (R_xlen_t i = 0; i < n; ++i) {
            const char* text = CHAR(STRING_ELT(names, i));
            SEXP* slot = std::strcmp(text, "columns") == 0     ? &parts.columns
                         : std::strcmp(text, "templates") == 0 ? &parts.templates
                         : std::strcmp(text, "size") == 0      ? &parts.size
                         : std::strcmp(text, "caches") == 0    ? &parts.caches
                                                               : nullptr;
            if (slot != nullptr) *slot = VECTOR_ELT(rows, i);
        }
    }
    if (parts.columns == nullptr || parts.templates == nullptr || parts.size == nullptr ||
        parts.caches == nullptr) {
        malformed("it has lost its parts");
    }
    return parts;
}

}  // namespace

bool is_row_collection(SEXP x) {
    return TYPEOF(x) == VECSXP && Rf_inherits(x, "corvelle_rows") != FALSE;
}

RowKeys::RowKeys(SEXP rows) : text_(ByteBuffer::kNoLimit) {
    if (ALTREP(rows)) malformed("it has lost its parts");
    const RowParts parts = row_parts(rows);
    SEXP columns = parts.columns;
    SEXP templates = parts.templates;
    SEXP count = parts.size;
    if (TYPEOF(columns) != VECSXP || TYPEOF(templates) != VECSXP || ALTREP(columns) ||
        ALTREP(templates) || XLENGTH(columns) != XLENGTH(templates)) {
        malformed("its columns and templates do not match");
    }
    if (TYPEOF(count) != REALSXP || XLENGTH(count) != 1 || !(REAL(count)[0] >= 0) ||
        REAL(count)[0] > 4503599627370496.0) {
        malformed("its row count is not a count");
    }
    n_ = static_cast<R_xlen_t>(REAL(count)[0]);
    SEXP home = parts.caches;
    if (TYPEOF(home) != ENVSXP) malformed("it has lost its caches");
    const R_xlen_t k = XLENGTH(columns);
    columns_.reserve(static_cast<std::size_t>(k));
    for (R_xlen_t j = 0; j < k; ++j) {
        SEXP column = VECTOR_ELT(columns, j);
        SEXP model = VECTOR_ELT(templates, j);
        const int type = TYPEOF(column);
        const bool values = model == R_NilValue;
        if (values ? type != VECSXP : !is_atomic_type(type)) {
            malformed("column " + std::to_string(j + 1) + " is of the wrong type");
        }
        // A template may be ALTREP (the first element of a deferred string
        // conversion is one): its length is asked for behind the barrier.
        if (!values && (TYPEOF(model) != type || read_length(model) != 1)) {
            malformed("the template of column " + std::to_string(j + 1) + " is not one element");
        }
        Column c{column, model, type, values, !values && has_any_attribute(model), nullptr};
        // An ALTREP column gives its length and elements through its
        // class's methods, which may allocate or fail.
        R_xlen_t length = 0;
        if (ALTREP(column)) {
            if (values) malformed("column " + std::to_string(j + 1) + " is an ALTREP list");
            unwind_protect([&c, &length, column, type]() {
                length = XLENGTH(column);
                c.data = elements_of(column, type);
            });
        } else {
            length = XLENGTH(column);
            // A list's elements are read with VECTOR_ELT(), not in place.
            if (!values) c.data = elements_of(column, type);
        }
        if (length != n_) malformed("column " + std::to_string(j + 1) + " has another length");
        if (type == STRSXP || values) scattered_.push_back(columns_.size());
        columns_.push_back(c);
    }
    if (n_ > 0) in_place_ = cut_constant_bytes();
    // Last: nothing after it throws, so the destructor releases the caches.
    caches_ = caches_of(home, n_);
    key_cache_ = VECTOR_ELT(caches_, kKeyCache);
    code_cache_ = REAL(VECTOR_ELT(caches_, kCodeCache));
    codes_known_ = LOGICAL(VECTOR_ELT(caches_, kCodesKnown));
}

RowKeys::~RowKeys() {
    if (caches_ != R_NilValue) Rf_unprotect_ptr(caches_);
}

// The bytes the key writer gives the rows of the first 0, 1, ..., k
// templates, as lists.
std::vector<std::string> RowKeys::template_rows() {
    const R_xlen_t k = static_cast<R_xlen_t>(columns_.size());
    const std::vector<Column>& columns = columns_;
    SEXP prefixes = Rf_protect(unwind_protect([k, &columns]() {
        SEXP all = Rf_protect(Rf_allocVector(VECSXP, k + 1));
        for (R_xlen_t j = 0; j <= k; ++j) {
            SEXP row = Rf_allocVector(VECSXP, j);
            SET_VECTOR_ELT(all, j, row);
            for (R_xlen_t m = 0; m < j; ++m) {
                SET_VECTOR_ELT(row, m, columns[static_cast<std::size_t>(m)].model);
            }
        }
        Rf_unprotect(1);
        return all;
    }));
    std::vector<std::string> written;
    written.reserve(static_cast<std::size_t>(k + 1));
    ByteBuffer buffer(ByteBuffer::kNoLimit);
    for (R_xlen_t j = 0; j <= k; ++j) {
        BufferSink sink(buffer);
        writer_.write(VECTOR_ELT(prefixes, j), sink);
        written.emplace_back(reinterpret_cast<const char*>(buffer.data()), buffer.size());
    }
    Rf_unprotect(1);
    return written;
}

// The templates' row, written by the key writer with one more column at a
// time (template_rows()): the bytes of the first j + 1 columns' row are
// those of the first j columns' (but for the list's length) followed by
// column j's. Column j's bytes are then its value's flags and length, the
// value, and the template's attributes, all but the value the same in every
// row (the symbols among the attributes are written as references to their
// first appearance, which every row has in the same place).
bool RowKeys::cut_constant_bytes() {
    for (const Column& column : columns_) {
        if (column.values) return false;
    }
    const R_xlen_t k = static_cast<R_xlen_t>(columns_.size());
    const std::vector<std::string> written = template_rows();
    ByteBuffer buffer(ByteBuffer::kNoLimit);
    glue_.assign(1, 0);
    glue_bytes_.clear();
    std::string pending = written[0].substr(0, kValueHead);
    if (written[0].size() != kValueHead) return false;
    for (R_xlen_t j = 0; j < k; ++j) {
        const std::string& before = written[static_cast<std::size_t>(j)];
        const std::string& after = written[static_cast<std::size_t>(j + 1)];
        // The same bytes up to column j, the list's length aside.
        if (after.size() < before.size() ||
            after.compare(0, sizeof(int), before, 0, sizeof(int)) != 0 ||
            after.compare(kValueHead, before.size() - kValueHead, before, kValueHead,
                          before.size() - kValueHead) != 0) {
            return false;
        }
        const std::string part = after.substr(before.size());
        // The value's own bytes, as the writer gives the bare element.
        const Column& column = columns_[static_cast<std::size_t>(j)];
        const void* element = nullptr;
        if (ALTREP(column.model)) {
            unwind_protect(
                [&element, &column]() { element = elements_of(column.model, column.type); });
        } else {
            element = elements_of(column.model, column.type);
        }
        BufferSink sink(buffer);
        writer_.write_element(column.type, element, sink);
        const std::string bare(reinterpret_cast<const char*>(buffer.data()), buffer.size());
        const std::size_t value_size = bare.size() - kValueHead;
        if (part.size() < kValueHead + value_size ||
            part.compare(kValueHead, value_size, bare, kValueHead, value_size) != 0) {
            return false;
        }
        pending += part.substr(0, kValueHead);
        glue_bytes_ += pending;
        glue_.push_back(glue_bytes_.size());
        pending = part.substr(kValueHead + value_size);
    }
    glue_bytes_ += pending;
    glue_.push_back(glue_bytes_.size());
    // The lists' header: the first glue holds it with the first value's
    // head, so the header's length (k) is patched in.
    const int length = static_cast<int>(k);
    std::memcpy(&glue_bytes_[sizeof(int)], &length, sizeof length);
    lay_out_fixed_row();
    return true;
}

// Without strings every value has its size, and so its place: the constant
// bytes are laid down once, with room for each value between them.
void RowKeys::lay_out_fixed_row() {
    fixed_ = scattered_.empty();
    if (!fixed_) return;
    const std::size_t k = columns_.size();
    for (std::size_t j = 0; j < k; ++j) {
        fixed_row_.append(glue_bytes_, glue_[j], glue_[j + 1] - glue_[j]);
        value_at_.push_back(fixed_row_.size());
        fixed_row_.append(element_width(columns_[j].type), '\0');
    }
    fixed_row_.append(glue_bytes_, glue_[k], glue_[k + 1] - glue_[k]);
}

void RowKeys::append_value(const Column& column, R_xlen_t i) const {
    const void* at = static_cast<const char*>(column.data) +
                     static_cast<std::size_t>(i) * element_width(column.type);
    switch (column.type) {
    case LGLSXP:
    case INTSXP:
        row_.append(static_cast<const char*>(at), sizeof(int));
        return;
    case RAWSXP:
        row_.append(static_cast<const char*>(at), sizeof(Rbyte));
        return;
    case REALSXP: {
        const double v = folded(*static_cast<const double*>(at));
        row_.append(reinterpret_cast<const char*>(&v), sizeof v);
        return;
    }
    case CPLXSXP: {
        Rcomplex v = *static_cast<const Rcomplex*>(at);
        v.r = folded(v.r);
        v.i = folded(v.i);
        row_.append(reinterpret_cast<const char*>(&v), sizeof v);
        return;
    }
    default: {  // STRSXP: the string's bytes as the writer gives them
        BufferSink sink(text_);
        writer_.write_element(STRSXP, at, sink);
        row_.append(reinterpret_cast<const char*>(text_.data()) + kValueHead,
                    text_.size() - kValueHead);
        return;
    }
    }
}

void RowKeys::put_fixed_values(char* row, R_xlen_t i) const {
    const std::size_t k = columns_.size();
    for (std::size_t j = 0; j < k; ++j) {
        const Column& column = columns_[j];
        char* to = row + value_at_[j];
        switch (column.type) {
        case REALSXP: {
            const double v = folded(static_cast<const double*>(column.data)[i]);
            std::memcpy(to, &v, sizeof v);
            break;
        }
        case LGLSXP:
        case INTSXP:
            std::memcpy(to, static_cast<const int*>(column.data) + i, sizeof(int));
            break;
        case CPLXSXP: {
            Rcomplex v = static_cast<const Rcomplex*>(column.data)[i];
            v.r = folded(v.r);
            v.i = folded(v.i);
            std::memcpy(to, &v, sizeof v);
            break;
        }
        default:  // RAWSXP
            *to = static_cast<char>(static_cast<const Rbyte*>(column.data)[i]);
            break;
        }
    }
}

// MurmurHash64A of rows i to i + kRowsAtOnce - 1, whose bytes have one
// length, as murmur_hash_64a() computes it for each, into the code cache.
void RowKeys::hash_fixed_rows(R_xlen_t i) const {
    const std::size_t len = fixed_row_.size();
    const std::size_t blocks = len / 8;
    // Each column is read in order, a line of it every few calls: asked
    // for well ahead, eleven streams at once are more than the hardware's
    // own prefetch keeps up with.
    constexpr R_xlen_t kRowsAhead = 64;
    if (i + kRowsAhead < n_) {
        for (const Column& column : columns_) {
            __builtin_prefetch(static_cast<const char*>(column.data) +
                               static_cast<std::size_t>(i + kRowsAhead) *
                                   element_width(column.type));
        }
    }
    std::uint64_t h[kRowsAtOnce];
    const unsigned char* bytes[kRowsAtOnce];
    for (int r = 0; r < kRowsAtOnce; ++r) {
        if (fixed_rows_[r].size() != len) fixed_rows_[r] = fixed_row_;
        put_fixed_values(&fixed_rows_[r][0], i + r);
        bytes[r] = reinterpret_cast<const unsigned char*>(fixed_rows_[r].data());
        h[r] = murmur_start(len, kHashSeed);
    }
    // Four chains in four registers (a loop over an array of them keeps
    // them in memory, one store and load in each step of each chain).
    static_assert(kRowsAtOnce == 4, "four chains");
    std::uint64_t h0 = h[0], h1 = h[1], h2 = h[2], h3 = h[3];
    for (std::size_t b = 0; b < 8 * blocks; b += 8) {
        h0 = murmur_mix(h0, load_block(bytes[0] + b));
        h1 = murmur_mix(h1, load_block(bytes[1] + b));
        h2 = murmur_mix(h2, load_block(bytes[2] + b));
        h3 = murmur_mix(h3, load_block(bytes[3] + b));
    }
    h[0] = h0;
    h[1] = h1;
    h[2] = h2;
    h[3] = h3;
    for (int r = 0; r < kRowsAtOnce; ++r) {
        const std::uint64_t code = murmur_finish(h[r], bytes[r] + 8 * blocks, len & 7);
        std::memcpy(code_cache_ + i + r, &code, sizeof code);
    }
}

std::uint64_t RowKeys::fresh_hash(R_xlen_t i, const sexp_hash& hasher) const {
    std::uint64_t code;
    if (fixed_ && i == hashed_in_order_ && i + kRowsAtOnce <= n_) {
        hash_fixed_rows(i);
        hashed_in_order_ += kRowsAtOnce;
        if (hashed_in_order_ == n_) *codes_known_ = 1;
        return code_at(i);
    }
    if (fixed_) {
        char* row = &fixed_row_[0];
        put_fixed_values(row, i);
        code = murmur_hash_64a(reinterpret_cast<const unsigned char*>(row), fixed_row_.size());
    } else if (in_place_) {
        row_.clear();
        const std::size_t k = columns_.size();
        for (std::size_t j = 0; j < k; ++j) {
            row_.append(glue_bytes_, glue_[j], glue_[j + 1] - glue_[j]);
            append_value(columns_[j], i);
        }
        row_.append(glue_bytes_, glue_[k], glue_[k + 1] - glue_[k]);
        code = murmur_hash_64a(reinterpret_cast<const unsigned char*>(row_.data()), row_.size());
    } else {
        // A list column among them: each row's key is built and hashed.
        SEXP built = Rf_protect(key(i));
        code = hasher(built);
        Rf_unprotect(1);
    }
    std::memcpy(code_cache_ + i, &code, sizeof code);
    if (i == hashed_in_order_ && ++hashed_in_order_ == n_) *codes_known_ = 1;
    return code;
}

int RowKeys::same_value(const Column& column, R_xlen_t i, SEXP stored) const {
    if (column.values) return sexp_eq()(VECTOR_ELT(column.vector, i), stored) ? 1 : 0;
    if (TYPEOF(stored) != column.type) return 0;
    if (ALTREP(stored)) return -1;
    if (XLENGTH(stored) != 1) return 0;
    if (column.attributed) {
        if (is_s4(stored) != is_s4(column.model) || !same_attribute_objects(stored, column.model)) {
            return -1;
        }
    } else if (has_any_attribute(stored)) {
        return 0;
    }
    const std::size_t width = element_width(column.type);
    const void* at = static_cast<const char*>(column.data) + static_cast<std::size_t>(i) * width;
    const void* theirs = elements_of(stored, column.type);
    if (same_element(column.type, at, theirs)) return 1;
    // Strings at two addresses may be one text in two encodings, which
    // identical() compares as text.
    return column.type == STRSXP ? -1 : 0;
}

bool RowKeys::same(R_xlen_t i, SEXP stored) const {
    // The key this object built for row i, or for a row equal to it.
    if (stored == VECTOR_ELT(key_cache_, i)) return true;
    if (TYPEOF(stored) != VECSXP || is_s4(stored)) return false;
    if (!ALTREP(stored)) {
        if (has_any_attribute(stored)) return false;
        if (XLENGTH(stored) != static_cast<R_xlen_t>(columns_.size())) return false;
        bool decided = true;
        for (std::size_t j = 0; j < columns_.size(); ++j) {
            const int answer =
                same_value(columns_[j], i, VECTOR_ELT(stored, static_cast<R_xlen_t>(j)));
            if (answer == 0) return false;
            if (answer < 0) decided = false;
        }
        if (decided) return true;
    }
    // identical() on the key itself decides.
    SEXP built = Rf_protect(key(i));
    const bool same = sexp_eq()(built, stored);
    Rf_unprotect(1);
    return same;
}

// The values the keys of one walk hold, column by column, by their bits
// (a string by its address): keys of distinct rows share the objects of
// the values they have in common, as list(x, x) shares x, instead of
// making one of each per key. Values are R's immutable vectors, counted
// as referenced by every key that holds them, so a change to one at R
// level copies it. A column whose values seldom repeat (fewer than one
// in four, over its first 4096) stops being looked up. Every object
// recorded is reachable from a key already in the list being filled.
struct RowKeys::ValueSharing {
    struct Column {
        std::vector<std::pair<std::uint64_t, SEXP>> slots;
        std::size_t used = 0;
        std::size_t lookups = 0;
        std::size_t hits = 0;
        bool on = true;
    };
    std::vector<Column> columns;

    static std::size_t slot_of(std::uint64_t bits, std::size_t mask) {
        return static_cast<std::size_t>((bits * 0x9e3779b97f4a7c15ULL) >> 20) & mask;
    }
    SEXP find(Column& c, std::uint64_t bits) {
        if (c.slots.empty()) c.slots.assign(64, {0, nullptr});
        ++c.lookups;
        const std::size_t mask = c.slots.size() - 1;
        for (std::size_t s = slot_of(bits, mask);; s = (s + 1) & mask) {
            if (c.slots[s].second == nullptr) return nullptr;
            if (c.slots[s].first == bits) {
                ++c.hits;
                return c.slots[s].second;
            }
        }
    }
    void record(Column& c, std::uint64_t bits, SEXP value) {
        if (c.lookups >= 4096 && 4 * c.hits < c.lookups) {
            c.on = false;
            std::vector<std::pair<std::uint64_t, SEXP>>().swap(c.slots);
            return;
        }
        if (2 * (c.used + 1) > c.slots.size()) {
            std::vector<std::pair<std::uint64_t, SEXP>> old(2 * c.slots.size(), {0, nullptr});
            old.swap(c.slots);
            const std::size_t mask = c.slots.size() - 1;
            for (const auto& entry : old) {
                if (entry.second == nullptr) continue;
                std::size_t s = slot_of(entry.first, mask);
                while (c.slots[s].second != nullptr) s = (s + 1) & mask;
                c.slots[s] = entry;
            }
        }
        const std::size_t mask = c.slots.size() - 1;
        std::size_t s = slot_of(bits, mask);
        while (c.slots[s].second != nullptr) s = (s + 1) & mask;
        c.slots[s] = {bits, value};
        ++c.used;
    }
};

namespace {

// The bits a value is shared by; false for complex values, not shared.
bool value_bits(int type, const void* at, std::uint64_t& bits) {
    switch (type) {
    case LGLSXP:
    case INTSXP:
        bits = static_cast<std::uint32_t>(*static_cast<const int*>(at));
        return true;
    case REALSXP:
        std::memcpy(&bits, at, sizeof bits);
        return true;
    case RAWSXP:
        bits = *static_cast<const Rbyte*>(at);
        return true;
    case STRSXP:
        bits = reinterpret_cast<std::uintptr_t>(*static_cast<const SEXP*>(at));
        return true;
    default:
        return false;
    }
}

}  // namespace

SEXP RowKeys::build_key(R_xlen_t i, ValueSharing* shared) const {
    const R_xlen_t k = static_cast<R_xlen_t>(columns_.size());
    SEXP row = Rf_protect(Rf_allocVector(VECSXP, k));
    for (R_xlen_t j = 0; j < k; ++j) {
        const Column& column = columns_[static_cast<std::size_t>(j)];
        if (column.values) {
            SET_VECTOR_ELT(row, j, VECTOR_ELT(column.vector, i));
            continue;
        }
        const std::size_t width = element_width(column.type);
        const void* at =
            static_cast<const char*>(column.data) + static_cast<std::size_t>(i) * width;
        ValueSharing::Column* sharing = nullptr;
        std::uint64_t bits = 0;
        if (shared != nullptr && shared->columns[static_cast<std::size_t>(j)].on &&
            value_bits(column.type, at, bits)) {
            sharing = &shared->columns[static_cast<std::size_t>(j)];
            SEXP known = shared->find(*sharing, bits);
            if (known != nullptr) {
                SET_VECTOR_ELT(row, j, known);
                continue;
            }
        }
        SEXP value = new_scalar(column.type, at);
        SET_VECTOR_ELT(row, j, value);
        if (sharing != nullptr) shared->record(*sharing, bits, value);
        // The template's attributes (and with them its object bit), the
        // attribute values shared, as `[` shares a factor's levels.
        if (column.attributed) SHALLOW_DUPLICATE_ATTRIB(value, column.model);
    }
    Rf_unprotect(1);
    return row;
}

SEXP RowKeys::key(R_xlen_t i) const {
    return unwind_protect([this, i]() { return build_key(i); });
}

bool RowKeys::same_rows(R_xlen_t i, R_xlen_t j) const {
    for (const Column& column : columns_) {
        if (column.values) {
            if (VECTOR_ELT(column.vector, i) != VECTOR_ELT(column.vector, j)) return false;
            continue;
        }
        const std::size_t width = element_width(column.type);
        const char* data = static_cast<const char*>(column.data);
        if (!same_element(column.type, data + static_cast<std::size_t>(i) * width,
                          data + static_cast<std::size_t>(j) * width)) {
            return false;
        }
    }
    return true;
}

// Rows seen so far by code, in a table of open addressing: a row equal to
// one before it (told from the columns, strings and list elements by
// address) takes that row's key object, which spares building it. Codes
// are those hash() kept.
struct RowKeys::SeenRows {
    struct Seen {
        std::uint64_t code;
        R_xlen_t row;
    };
    std::vector<Seen> slots;
    std::size_t mask;

    explicit SeenRows(R_xlen_t rows) {
        std::size_t count = 16;
        while (count < 2 * static_cast<std::size_t>(rows)) count *= 2;
        slots.assign(count, Seen{0, -1});
        mask = count - 1;
    }
};

// The table's slot for a row a while ahead is asked for, and for a row
// nearer, the values of the earlier row its slot holds, which an equal row
// compares with: scattered reads, else each waited for in turn.
void RowKeys::prefetch_seen(const SeenRows& seen, R_xlen_t i) const {
    constexpr R_xlen_t kSlotAhead = 16;
    constexpr R_xlen_t kRowAhead = 8;
    if (i + kSlotAhead < n_) {
        __builtin_prefetch(
            &seen.slots[static_cast<std::size_t>(code_at(i + kSlotAhead)) & seen.mask]);
    }
    if (i + kRowAhead >= n_) return;
    const std::uint64_t code = code_at(i + kRowAhead);
    const SeenRows::Seen& near = seen.slots[static_cast<std::size_t>(code) & seen.mask];
    if (near.row < 0 || near.code != code) return;
    for (const Column& column : columns_) {
        if (column.values) continue;
        __builtin_prefetch(static_cast<const char*>(column.data) +
                           static_cast<std::size_t>(near.row) * element_width(column.type));
    }
}

// The first earlier row equal to row i, or -1 once row i is noted as seen.
R_xlen_t RowKeys::earlier_equal_row(SeenRows& seen, R_xlen_t i) const {
    const std::uint64_t code = code_at(i);
    std::size_t slot = static_cast<std::size_t>(code) & seen.mask;
    while (seen.slots[slot].row >= 0) {
        if (seen.slots[slot].code == code && same_rows(i, seen.slots[slot].row)) {
            return seen.slots[slot].row;
        }
        slot = (slot + 1) & seen.mask;
    }
    seen.slots[slot] = SeenRows::Seen{code, i};
    return -1;
}

void RowKeys::keys_into(SEXP list, R_xlen_t first) const {
    // Rows equal to an earlier one are found by code when every row's code
    // is known; a row not hashed only builds its own key.
    const bool by_code = *codes_known_ != 0;
    SeenRows seen(by_code ? n_ : 0);
    // Keys are cached for every row in order, so a cache without row 0's
    // is empty (but after an interrupted call, which a later one fills).
    const bool cached_before = n_ > 0 && VECTOR_ELT(key_cache_, 0) != R_NilValue;
    ValueSharing sharing;
    sharing.columns.resize(columns_.size());
    unwind_protect([&]() {
        for (R_xlen_t i = 0; i < n_; ++i) {
            if (i % kPollKeys == kPollKeys - 1) R_CheckUserInterrupt();
            if (cached_before) {
                SEXP cached = VECTOR_ELT(key_cache_, i);
                if (cached != R_NilValue) {
                    SET_VECTOR_ELT(list, first + i, cached);
                    continue;
                }
            }
            if (by_code) {
                prefetch_seen(seen, i);
                const R_xlen_t earlier = earlier_equal_row(seen, i);
                if (earlier >= 0) {
                    SEXP shared = VECTOR_ELT(list, first + earlier);
                    SET_VECTOR_ELT(list, first + i, shared);
                    SET_VECTOR_ELT(key_cache_, i, shared);
                    continue;
                }
            }
            SEXP built = build_key(i, &sharing);
            SET_VECTOR_ELT(list, first + i, built);
            SET_VECTOR_ELT(key_cache_, i, built);
        }
    });
}

}  // namespace corvelle
