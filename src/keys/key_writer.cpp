#include "keys/key_writer.h"

#include "host/barrier.h"
#include "host/r_types.h"
#include "keys/hash_sinks.h"
#include "keys/same_number.h"
#include "keys/utf8_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#ifndef _WIN32
#include <langinfo.h>
#endif

namespace corvelle {

namespace {

// Whether the session's locale reads text as UTF-8, as R decides it: by
// the C library's name for the locale's character set, which
// Sys.setlocale() changes.
bool native_text_is_utf8() {
#ifdef _WIN32
    // R's translation there leaves UTF-8 text as it is.
    return false;
#else
    const char* const codeset = nl_langinfo(CODESET);
    return std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0;
#endif
}

// Codes of R's serialization format (serialize.c).
constexpr int kRefSxp = 255;
constexpr int kNilValueSxp = 254;
constexpr int kGlobalEnvSxp = 253;
constexpr int kUnboundValueSxp = 252;
constexpr int kMissingArgSxp = 251;
constexpr int kBaseNamespaceSxp = 250;
constexpr int kEmptyEnvSxp = 242;
constexpr int kBaseEnvSxp = 241;
constexpr int kNamespaceSxp = 249;

// Layout of an item's flags word: type in the low byte, then these bits,
// then the general-purpose bits from bit 12.
constexpr int kIsObjectBit = 1 << 8;
constexpr int kHasAttrBit = 1 << 9;
constexpr int kHasTagBit = 1 << 10;
constexpr int kLevelsShift = 12;
// Reference indices up to this are packed into the flags word.
constexpr int kMaxPackedIndex = INT32_MAX >> 8;

// Codes of the package's own, unused by R's format, for references written
// by identity: the code, then the address.
constexpr int kEnvironmentIdentity = 230;
constexpr int kExternalPointerIdentity = 231;
constexpr int kWeakReferenceIdentity = 232;
constexpr int kPrimitiveIdentity = 233;

// Elements converted or read from ALTREP objects go through a buffer of
// this many.
constexpr R_xlen_t kChunk = 512;
// Elements of a vector in memory go to the sink this many bytes at a time,
// and the writer checks for a user interrupt about every kPollBytes of work
// (a few milliseconds), so hashing a huge key can be interrupted.
constexpr std::size_t kSliceBytes = 1 << 20;
constexpr std::size_t kPollBytes = 8 << 20;
// Scratch kept between keys; a larger one after a large key is released.
constexpr std::size_t kKeptTasks = 1024;
constexpr std::size_t kKeptRefs = 256;
constexpr std::size_t kKeptText = 64 * 1024;
// Symbols of one value looked up by a scan of those written before, up to
// this many; an index beyond.
constexpr std::size_t kScannedSymbols = 16;

inline int special_code(SEXP s) {
    if (s == R_NilValue) return kNilValueSxp;
    if (s == R_GlobalEnv) return kGlobalEnvSxp;
    if (s == R_EmptyEnv) return kEmptyEnvSxp;
    if (s == R_BaseEnv) return kBaseEnvSxp;
    if (s == R_BaseNamespace) return kBaseNamespaceSxp;
    if (s == R_UnboundValue) return kUnboundValueSxp;
    if (s == R_MissingArg) return kMissingArgSxp;
    return 0;
}

// Attributes that record where source code came from: identical() ignores
// them on closures, so they are left out of anything inside a closure.
bool is_srcref_tag(SEXP tag) {
    static SEXP srcref = Rf_install("srcref");
    static SEXP srcfile = Rf_install("srcfile");
    static SEXP whole = Rf_install("wholeSrcref");
    return tag == srcref || tag == srcfile || tag == whole;
}

const char* tag_name(SEXP tag) { return TYPEOF(tag) == SYMSXP ? R_CHAR(PRINTNAME(tag)) : ""; }

// The canonical order of attributes: the ones R's constructors set, in the
// order they set them (so data frames, factors, matrices, tables and time
// series keep R's own bytes), then all others by name.
int attribute_rank(SEXP tag) {
    if (tag == R_NamesSymbol) return 0;
    if (tag == R_DimSymbol) return 1;
    if (tag == R_DimNamesSymbol) return 2;
    if (tag == R_TspSymbol) return 3;
    if (tag == R_LevelsSymbol) return 4;
    if (tag == R_ClassSymbol) return 5;
    if (tag == R_RowNamesSymbol) return 6;
    return 7;
}

bool tag_before(SEXP a, SEXP b) {
    const int rank_a = attribute_rank(a);
    const int rank_b = attribute_rank(b);
    if (rank_a != rank_b) return rank_a < rank_b;
    return rank_a == 7 && std::strcmp(tag_name(a), tag_name(b)) < 0;
}

}  // namespace

void init_key_writer_symbols() { is_srcref_tag(R_NilValue); }

namespace {
PointerAddressReader pointer_address = R_ExternalPtrAddr;
}  // namespace

void set_pointer_address_reader(PointerAddressReader reader) { pointer_address = reader; }

// The stacks start empty and keep the room the keys written so far took:
// a map of a few flat keys holds a task or two, not 3 KB of room.
KeyWriter::KeyWriter() = default;

// One write of one value to one sink.
template <typename Sink>
class KeyWriter::Session {
public:
    Session(KeyWriter& writer, Sink& sink) : w_(writer), sink_(sink) {}

    void run(SEXP x) {
        w_.tasks_.clear();
        w_.refs_.clear();
        if (!w_.ref_index_.empty()) w_.ref_index_.clear();
        w_.max_depth_ = 0;
        write_item(x, Context{0, false});
        while (!w_.tasks_.empty()) step();
    }

    // The commonest key, a plain string, without the general path's queue.
    void write_scalar_string(SEXP x) {
        w_.max_depth_ = 0;
        write_flags(STRSXP, is_s4(x) ? kS4ObjectMask : 0, false, false, false);
        sink_.integer(1);
        write_chars(STRING_ELT(x, 0));
    }

    // The bytes write_vector() gives a plain vector of length one.
    [[gnu::always_inline]] void write_element(int type, const void* element) {
        w_.max_depth_ = 0;
        write_flags(type, 0, false, false, false);
        write_length(1);
        visit_atomic(type, [this, element](auto t) {
            using T = decltype(t);
            typename T::element value = *static_cast<const typename T::element*>(element);
            if constexpr (T::type == STRSXP) {
                write_chars(value);
            } else if constexpr (T::type == LGLSXP || T::type == INTSXP) {
                sink_.integer(value);
            } else {
                if constexpr (T::folded) fold(value);
                sink_.bytes(&value, sizeof value);
            }
        });
    }

private:
    void push(SEXP s, Step step, Context ctx, R_xlen_t index = 0, SEXP tag = R_NilValue) {
        w_.tasks_.push_back(Task{s, tag, index, ctx, step});
    }

    void step() {
        account(8);
        Task& top = w_.tasks_.back();
        switch (top.step) {
        case Step::list_elements: {
            const Task p = top;
            w_.tasks_.pop_back();
            write_elements_from(p.sexp, p.index, length_of(p.sexp), p.context);
            return;
        }
        case Step::item: {
            const Task p = top;
            w_.tasks_.pop_back();
            write_item(p.sexp, p.context);
            return;
        }
        case Step::attribute: {
            const Task p = top;
            w_.tasks_.pop_back();
            write_attribute(Attribute{p.tag, p.sexp}, p.context);
            return;
        }
        case Step::end_of_list:
            w_.tasks_.pop_back();
            sink_.integer(kNilValueSxp);
            return;
        case Step::pairlist_rest: {
            const Task p = top;
            w_.tasks_.pop_back();
            write_pairlist_rest(p.sexp, p.context);
            return;
        }
        }
    }

    void account(std::size_t bytes) {
        w_.work_ += bytes;
        if (w_.work_ >= kPollBytes) {
            w_.work_ = 0;
            check_interrupt();
        }
    }

    // ALTREP methods may allocate or fail; their R errors become RUnwind
    // exceptions, as everywhere in the writer.
    static SEXP string_elt(SEXP s, R_xlen_t i) {
        if (!ALTREP(s)) return STRING_ELT(s, i);
        return unwind_protect([s, i]() { return STRING_ELT(s, i); });
    }

    template <typename T, typename Region>
    static R_xlen_t region_of(SEXP s, R_xlen_t start, T* chunk, Region region) {
        R_xlen_t got = 0;
        unwind_protect([&]() { got = region(s, start, kChunk, chunk); });
        return got;
    }

    // The length of s, and a list's elements: an ALTREP object's methods
    // are R code, which may fail.
    static R_xlen_t length_of(SEXP s) {
        if (!ALTREP(s)) return XLENGTH(s);
        R_xlen_t n = 0;
        unwind_protect([s, &n]() { n = XLENGTH(s); });
        return n;
    }

    static SEXP vector_elt(SEXP s, R_xlen_t i) {
        if (!ALTREP(s)) return VECTOR_ELT(s, i);
        return unwind_protect([s, i]() { return VECTOR_ELT(s, i); });
    }

    // Row names as identical() sees them (getAttrib() expands R's compact
    // form): the length n when they are 1, ..., n, stored either way; -1
    // else.
    R_xlen_t automatic_row_names(SEXP names) {
        if (TYPEOF(names) != INTSXP || has_any_attribute(names)) return -1;
        const R_xlen_t n = length_of(names);
        if (n > INT32_MAX) return -1;
        if (!ALTREP(names)) {
            const int* direct = INTEGER(names);
            if (n == 2 && direct[0] == NA_INTEGER) return compact_row_count(direct[1]);
            for (R_xlen_t i = 0; i < n; ++i) {
                if (direct[i] != i + 1) return -1;
            }
            return n;
        }
        int chunk[kChunk];
        for (R_xlen_t start = 0; start < n; start += kChunk) {
            const R_xlen_t got = region_of(names, start, chunk, INTEGER_GET_REGION);
            if (start == 0 && n == 2 && got == 2 && chunk[0] == NA_INTEGER) {
                return compact_row_count(chunk[1]);
            }
            for (R_xlen_t i = 0; i < got; ++i) {
                if (chunk[i] != start + i + 1) return -1;
            }
            account(static_cast<std::size_t>(got) * sizeof(int));
        }
        return n;
    }

    static R_xlen_t compact_row_count(int count) {
        return count == NA_INTEGER ? -1 : (count < 0 ? -static_cast<R_xlen_t>(count) : count);
    }

    void write_flags(int type, int levels, bool is_object, bool has_attr, bool has_tag) {
        int packed = type | (levels << kLevelsShift);
        if (is_object) packed |= kIsObjectBit;
        if (has_attr) packed |= kHasAttrBit;
        if (has_tag) packed |= kHasTagBit;
        sink_.integer(packed);
    }

    void write_length(R_xlen_t n) {
        if (n > INT32_MAX) {
            sink_.integer(-1);
            sink_.integer(static_cast<int>(n / 4294967296LL));
            sink_.integer(static_cast<int>(n % 4294967296LL));
        } else {
            sink_.integer(static_cast<int>(n));
        }
    }

    void write_identity(int code, const void* address) {
        const std::uintptr_t bits = reinterpret_cast<std::uintptr_t>(address);
        sink_.integer(code);
        sink_.bytes(&bits, sizeof bits);
    }

    void write_item(SEXP s, Context ctx) {
        if (ctx.depth > w_.max_depth_) w_.max_depth_ = ctx.depth;
        if (int code = special_code(s)) {
            sink_.integer(code);
            return;
        }
        const int type = TYPEOF(s);
        switch (type) {
        case SYMSXP:
            write_symbol(s);
            return;
        case ENVSXP:
            if (w_.portable_) {
                write_portable_environment(s);
                return;
            }
            write_identity(kEnvironmentIdentity, s);
            return;
        case EXTPTRSXP:
            if (w_.portable_)
                refuse_reference(
                    "an external pointer (a hashmap, a connection or another package's handle)");
            // identical() compares external pointers by their address.
            write_identity(kExternalPointerIdentity, pointer_address(s));
            return;
        case WEAKREFSXP:
            if (w_.portable_) refuse_reference("a weak reference");
            write_identity(kWeakReferenceIdentity, s);
            return;
        case BUILTINSXP:
        case SPECIALSXP:
            if (w_.portable_) {
                write_primitive_name(s, type);
                return;
            }
            // R keeps one object per primitive.
            write_identity(kPrimitiveIdentity, s);
            return;
        case CHARSXP:
            write_chars(s);
            return;
        case LISTSXP:
        case LANGSXP:
        case DOTSXP:
            write_pairlist_cell(s, ctx);
            return;
        case CLOSXP:
            write_closure(s, ctx);
            return;
        case BCODESXP:
            write_bytecode(s, ctx);
            return;
        case LGLSXP:
        case INTSXP:
        case REALSXP:
        case CPLXSXP:
        case STRSXP:
        case RAWSXP:
        case VECSXP:
        case EXPRSXP:
            write_vector(s, type, ctx);
            return;
        case S4SXP:
            write_s4(s, ctx);
            return;
        default:
            if (w_.portable_) {
                throw Error(ErrorKind::argument,
                            "a key of a shared map cannot hold an object of type '" +
                                std::string(Rf_type2char(static_cast<SEXPTYPE>(type))) +
                                "', which R cannot send to another process");
            }
            // Promises and other internal objects: their type alone.
            write_flags(TYPEOF(s), 0, false, false, false);
            return;
        }
    }

    [[noreturn]] static void refuse_reference(const char* what) {
        throw Error(ErrorKind::argument,
                    std::string("a key of a shared map cannot hold ") + what +
                        ": it is known by its address in this R process, which no other process "
                        "can see");
    }

    // A namespace as R writes it, by its name alone (so keys meet whatever
    // version of the package each process has loaded), and entered in the
    // stream's references as R's reader enters it. Any other environment
    // (a closure's own, a package's attached copy) is refused. Whether an
    // environment is a namespace is read from its bindings, where an
    // active binding runs R code: it runs behind unwind_protect, and the
    // environment must then be the namespace R finds by that name.
    void write_portable_environment(SEXP s) {
        const std::size_t index = symbol_index(s);
        if (index != 0) {
            write_reference(index);
            return;
        }
        SEXP name = R_NilValue;
        unwind_protect([s, &name]() {
            if (!R_IsNamespaceEnv(s)) return;
            // The namespace's name and version, name first.
            SEXP name_version = R_NamespaceEnvSpec(s);
            if (TYPEOF(name_version) == STRSXP && XLENGTH(name_version) >= 1) {
                name = STRING_ELT(name_version, 0);
            }
        });
        // It must be the namespace R finds by that name (R's registry is
        // no longer part of its API): one no longer loaded, or an
        // environment that only looks like one, is not; R's error in
        // looking (no such package) is the refusal below.
        bool registered = false;
        if (name != R_NilValue) {
            finishes_without_r_error([s, name, &registered]() {
                SEXP spec_name = Rf_protect(Rf_ScalarString(name));
                registered = R_FindNamespace(spec_name) == s;
                Rf_unprotect(1);
            });
        }
        if (!registered) name = R_NilValue;
        if (name == R_NilValue) {
            refuse_reference(
                "an environment other than a namespace or the global one (a function made inside "
                "another function keeps that function's environment)");
        }
        remember_symbol(s);
        sink_.integer(kNamespaceSxp);
        sink_.integer(0);
        sink_.integer(1);
        write_chars(name);
    }

    // A primitive as R writes it: its type, then its name. The name is
    // what deparse() shows, `.Primitive("name")`: the R API has no other
    // reader of it.
    void write_primitive_name(SEXP s, int type) {
        std::string name;
        unwind_protect([s, &name]() {
            SEXP call = Rf_protect(Rf_lang2(Rf_install("deparse"), s));
            SEXP text = Rf_eval(call, R_BaseEnv);
            Rf_unprotect(1);
            if (TYPEOF(text) == STRSXP && XLENGTH(text) == 1) name = R_CHAR(STRING_ELT(text, 0));
        });
        const std::string prefix = ".Primitive(\"";
        if (name.size() <= prefix.size() + 2 || name.compare(0, prefix.size(), prefix) != 0) {
            throw Error(ErrorKind::internal, "a primitive function's name could not be read");
        }
        name = name.substr(prefix.size(), name.size() - prefix.size() - 2);
        write_flags(type, 0, false, false, false);
        sink_.integer(static_cast<int>(name.size()));
        sink_.bytes(name.data(), name.size());
    }

    void write_reference(std::size_t index) {
        if (index > static_cast<std::size_t>(kMaxPackedIndex)) {
            sink_.integer(kRefSxp);
            sink_.integer(static_cast<int>(index));
        } else {
            sink_.integer((static_cast<int>(index) << 8) | kRefSxp);
        }
    }

    // Byte code as the expression it was compiled from.
    void write_bytecode(SEXP s, Context ctx) {
        write_flags(BCODESXP, 0, false, false, false);
        push(R_BytecodeExpr(s), Step::item, ctx.child());
    }

    // An S4 object of no other type: its flags and attributes.
    void write_s4(SEXP s, Context ctx) {
        const bool has_attr = has_attributes(s, ctx);
        write_flags(S4SXP, is_s4(s) ? kS4ObjectMask : 0, is_object(s), has_attr, false);
        if (has_attr) queue_attributes(s, ctx);
    }

    void write_symbol(SEXP s) {
        const std::size_t index = symbol_index(s);
        if (index != 0) {
            write_reference(index);
            return;
        }
        remember_symbol(s);
        sink_.integer(SYMSXP);
        write_chars(PRINTNAME(s));
    }

    // The position (from 1) of a symbol written before in this value, or
    // 0. A few are scanned; beyond that they are indexed, so a value of n
    // symbols is written in time linear in n.
    std::size_t symbol_index(SEXP s) {
        std::vector<SEXP>& refs = w_.refs_;
        if (refs.size() <= kScannedSymbols) {
            for (std::size_t i = 0; i < refs.size(); ++i) {
                if (refs[i] == s) return i + 1;
            }
            return 0;
        }
        const auto found = w_.ref_index_.find(s);
        return found == w_.ref_index_.end() ? 0 : found->second;
    }

    void remember_symbol(SEXP s) {
        std::vector<SEXP>& refs = w_.refs_;
        refs.push_back(s);
        if (refs.size() == kScannedSymbols + 1) {
            for (std::size_t i = 0; i < refs.size(); ++i) {
                w_.ref_index_.emplace(refs[i], static_cast<std::uint32_t>(i + 1));
            }
        } else if (refs.size() > kScannedSymbols + 1) {
            w_.ref_index_.emplace(s, static_cast<std::uint32_t>(refs.size()));
        }
    }

    // Strings as their key text (see key_text()), which depends on their
    // bytes and declared encoding alone: one object hashes alike before
    // and after Sys.setlocale(), and strings the key comparison calls the
    // same hash alike. latin1 text is written in its UTF-8 form (marked
    // ASCII when that is ASCII, as R would mark it: "a<81>" from an
    // undefined byte), native text as UTF-8 whatever the locale.
    void write_chars(SEXP c) {
        if (c == NA_STRING) {
            write_flags(CHARSXP, encoding_bits(c), false, false, false);
            sink_.integer(-1);
            return;
        }
        if (w_.portable_ && encoding_bits(c) == 0 && write_native_as_utf8(c)) return;
        const KeyText text = key_text(c, w_.text_);
        write_text(text.mark, text.data, text.size);
    }

    // Native text in a key that other processes read back, in other
    // locales: written as what it means in this session's locale, as
    // identical() reads it (R translates native text to UTF-8 through the
    // locale), so that a latin1 session's "caf\xe9" is the field a UTF-8
    // session's "café" names. In a UTF-8 locale native text is read as it
    // is, and its key text stands (false is returned); so does text the
    // locale cannot read (a C locale's "\xe9"), which R would spell "<e9>"
    // and so file under the field of the text "<e9>", a different key.
    bool write_native_as_utf8(SEXP c) {
        if (native_text_is_utf8()) return false;
        std::string& text = w_.text_;
        if (!w_.native_to_utf8_.convert(R_CHAR(c), static_cast<std::size_t>(LENGTH(c)), text)) {
            return false;
        }
        write_text(all_ascii(text.data(), text.size()) ? kAsciiMask : kUtf8Mask, text.data(),
                   text.size());
        return true;
    }

    void write_text(int levels, const char* bytes, std::size_t n) {
        account(n + 8);
        sink_.integer(text_flags(levels));
        sink_.integer(static_cast<int>(n));
        sink_.bytes(bytes, n);
    }

    // Whether s has attributes to write: any at all, less srcrefs inside
    // closures.
    static bool has_attributes(SEXP s, Context ctx) {
        if (!has_any_attribute(s)) return false;
        if (!ctx.in_closure) return true;
        bool any = false;
        for_each_attribute(s, [&any](SEXP tag, SEXP) { any = any || !is_srcref_tag(tag); });
        return any;
    }

    // Queues s's attributes as a pairlist in canonical order.
    void queue_attributes(SEXP s, Context ctx) {
        std::vector<Attribute>& sorted = w_.attributes_;
        sorted.clear();
        const bool in_closure = ctx.in_closure;
        for_each_attribute(s, [&sorted, in_closure](SEXP tag, SEXP value) {
            if (!(in_closure && is_srcref_tag(tag))) sorted.push_back(Attribute{tag, value});
        });
        const auto before = [](const Attribute& a, const Attribute& b) {
            return tag_before(a.tag, b.tag);
        };
        // Stable: attributes of one name (which only a crafted object has)
        // keep their order, as identical() matches them by order.
        if (!std::is_sorted(sorted.begin(), sorted.end(), before)) {
            std::stable_sort(sorted.begin(), sorted.end(), before);
        }
        account(8 * sorted.size());
        push(R_NilValue, Step::end_of_list, ctx);
        for (auto attribute = sorted.rbegin(); attribute != sorted.rend(); ++attribute) {
            push(attribute->value, Step::attribute, ctx.child(), 0, attribute->tag);
        }
    }

    void write_attribute(Attribute attribute, Context ctx) {
        write_flags(LISTSXP, 0, false, false, true);
        write_item(attribute.tag, ctx.child());
        SEXP value = attribute.value;
        if (attribute.tag == R_RowNamesSymbol) {
            const R_xlen_t n = automatic_row_names(value);
            if (n >= 0) {
                write_flags(INTSXP, 0, false, false, false);
                if (n == 0) {
                    write_length(0);
                } else {
                    write_length(2);
                    sink_.integer(NA_INTEGER);
                    sink_.integer(static_cast<int>(-n));
                }
                return;
            }
        }
        write_item(value, ctx.child());
    }

    void write_pairlist_cell(SEXP s, Context ctx) {
        const bool has_attr = has_attributes(s, ctx);
        const bool has_tag = TAG(s) != R_NilValue;
        write_flags(TYPEOF(s), is_s4(s) ? kS4ObjectMask : 0, is_object(s), has_attr, has_tag);
        // Attributes, tag, head, then the rest of the list.
        // The rest of the list continues at this depth, as identical()
        // walks it in a loop.
        push(CDR(s), Step::pairlist_rest, ctx);
        push(CAR(s), Step::item, ctx.child());
        if (has_tag) push(TAG(s), Step::item, ctx.child());
        if (has_attr) queue_attributes(s, ctx);
    }

    // The cells after a pairlist's first: identical() compares only their
    // heads and tags (a cell's type, attributes and object bits count on
    // the first cell alone), so only those are written, each cell as R
    // writes a plain one. What ends the list otherwise is an item.
    void write_pairlist_rest(SEXP s, Context ctx) {
        const int type = TYPEOF(s);
        if (type != LISTSXP && type != LANGSXP && type != DOTSXP) {
            write_item(s, ctx);
            return;
        }
        const bool has_tag = TAG(s) != R_NilValue;
        write_flags(LISTSXP, 0, false, false, has_tag);
        push(CDR(s), Step::pairlist_rest, ctx);
        push(CAR(s), Step::item, ctx.child());
        if (has_tag) push(TAG(s), Step::item, ctx.child());
    }

    void write_closure(SEXP s, Context ctx) {
        const Context inside = ctx.child_in_closure(true);
        const bool has_attr = has_attributes(s, inside);
        write_flags(CLOSXP, is_s4(s) ? kS4ObjectMask : 0, is_object(s), has_attr, true);
        // Attributes, environment, formals, then the body as written, not
        // the byte code the JIT may have put in its place.
        push(R_ClosureExpr(s), Step::item, inside);
        push(closure_formals(s), Step::item, inside);
        push(closure_environment(s), Step::item, ctx.child_in_closure(false));
        if (has_attr) queue_attributes(s, inside);
    }

    void write_vector(SEXP s, int type, Context ctx) {
        write_vector(s, type, has_attributes(s, ctx), ctx);
    }

    void write_vector(SEXP s, int type, bool has_attr, Context ctx) {
        const R_xlen_t n = length_of(s);
        write_flags(type, is_s4(s) ? kS4ObjectMask : 0, is_object(s), has_attr, false);
        write_length(n);
        const bool atomic = visit_atomic_or(
            type,
            [this, s, n](auto t) {
                using T = decltype(t);
                if constexpr (T::type == STRSXP) {
                    for (R_xlen_t i = 0; i < n; ++i) write_chars(string_elt(s, i));
                } else if constexpr (T::folded) {
                    write_folded_elements<typename T::element>(s, n, T::get_region);
                } else {
                    write_plain_elements<typename T::element>(s, n, T::get_region);
                }
                return true;
            },
            []() { return false; });
        // A list (VECSXP, EXPRSXP) queues its attributes before its elements.
        if (has_attr) queue_attributes(s, ctx);
        if (!atomic) write_elements_from(s, 0, n, ctx);
    }

    // Writes the elements of the list s from `start` on. Elements that
    // queue nothing (plain atomic vectors, references) are written at once;
    // at the first one that does, the rest of the list is queued behind it.
    void write_elements_from(SEXP s, R_xlen_t start, R_xlen_t n, Context ctx) {
        const Context inner = ctx.child();
        for (R_xlen_t i = start; i < n; ++i) {
            account(8);
            SEXP element = vector_elt(s, i);
            const int type = TYPEOF(element);
            switch (type) {
            case LGLSXP:
            case INTSXP:
            case REALSXP:
            case CPLXSXP:
            case STRSXP:
            case RAWSXP:
                if (!has_any_attribute(element)) {
                    if (inner.depth > w_.max_depth_) w_.max_depth_ = inner.depth;
                    write_vector(element, type, false, inner);
                    continue;
                }
                break;
            case NILSXP:
            case SYMSXP:
            case ENVSXP:
            case EXTPTRSXP:
            case WEAKREFSXP:
            case BUILTINSXP:
            case SPECIALSXP:
            case CHARSXP:
                write_item(element, inner);
                continue;
            default:
                break;
            }
            if (i + 1 < n) push(s, Step::list_elements, ctx, i + 1);
            push(element, Step::item, inner);
            return;
        }
    }

    // Elements of an ALTREP vector may not exist in memory: they are read
    // in chunks rather than expanded.
    template <typename T>
    static const T* direct_elements(SEXP s) {
        if (!ALTREP(s)) return static_cast<const T*>(DATAPTR_RO(s));
        const void* data = nullptr;
        unwind_protect([s, &data]() { data = DATAPTR_OR_NULL(s); });
        return static_cast<const T*>(data);
    }

    template <typename T, typename Region>
    void write_plain_elements(SEXP s, R_xlen_t n, Region region) {
        if (sink_.measuring()) {
            sink_.skip(static_cast<std::size_t>(n) * sizeof(T));
            return;
        }
        if (const T* direct = direct_elements<T>(s)) {
            write_slices(direct, n);
            return;
        }
        T chunk[kChunk];
        for (R_xlen_t start = 0; start < n; start += kChunk) {
            const R_xlen_t got = region_of(s, start, chunk, region);
            sink_.bytes(chunk, static_cast<std::size_t>(got) * sizeof(T));
            account(static_cast<std::size_t>(got) * sizeof(T));
        }
    }

    template <typename T>
    void write_slices(const T* data, R_xlen_t n) {
        std::size_t left = static_cast<std::size_t>(n) * sizeof(T);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
        while (left > kSliceBytes) {
            sink_.bytes(p, kSliceBytes);
            account(kSliceBytes);
            p += kSliceBytes;
            left -= kSliceBytes;
        }
        sink_.bytes(p, left);
        account(left);
    }

    static bool needs_folding(double v) { return corvelle::needs_folding(v); }
    static bool needs_folding(const Rcomplex& v) {
        return corvelle::needs_folding(v.r) || corvelle::needs_folding(v.i);
    }
    static void fold(double& v) { v = folded(v); }
    static void fold(Rcomplex& v) {
        v.r = folded(v.r);
        v.i = folded(v.i);
    }

    template <typename T, typename Region>
    void write_folded_elements(SEXP s, R_xlen_t n, Region region) {
        if (sink_.measuring()) {
            sink_.skip(static_cast<std::size_t>(n) * sizeof(T));
            return;
        }
        const T* direct = direct_elements<T>(s);
        if (direct != nullptr &&
            std::none_of(direct, direct + n, [](const T& v) { return needs_folding(v); })) {
            write_slices(direct, n);
            return;
        }
        T chunk[kChunk];
        for (R_xlen_t start = 0; start < n; start += kChunk) {
            R_xlen_t got = n - start < kChunk ? n - start : kChunk;
            if (direct != nullptr) {
                std::memcpy(chunk, direct + start, static_cast<std::size_t>(got) * sizeof(T));
            } else {
                got = region_of(s, start, chunk, region);
            }
            for (R_xlen_t i = 0; i < got; ++i) fold(chunk[i]);
            sink_.bytes(chunk, static_cast<std::size_t>(got) * sizeof(T));
            account(static_cast<std::size_t>(got) * sizeof(T));
        }
    }

    KeyWriter& w_;
    Sink& sink_;
};

template <typename Sink>
void KeyWriter::write(SEXP x, Sink& sink) {
    Session<Sink> session(*this, sink);
    if (TYPEOF(x) == STRSXP && !ALTREP(x) && XLENGTH(x) == 1 && !has_any_attribute(x)) {
        session.write_scalar_string(x);
        return;
    }
    session.run(x);
    // What a large key needed is not kept for the map's lifetime.
    if (tasks_.capacity() > kKeptTasks) std::vector<Task>().swap(tasks_);
    if (refs_.capacity() > kKeptRefs) {
        std::vector<SEXP>().swap(refs_);
        std::unordered_map<SEXP, std::uint32_t>().swap(ref_index_);
    }
    if (text_.capacity() > kKeptText) std::string().swap(text_);
}

template <typename Sink>
void KeyWriter::write_element(int type, const void* element, Sink& sink) {
    Session<Sink> session(*this, sink);
    session.write_element(type, element);
}

template void KeyWriter::write<BufferSink>(SEXP, BufferSink&);
template void KeyWriter::write<StreamSink>(SEXP, StreamSink&);
int KeyWriter::text_flags(int levels) noexcept { return CHARSXP | (levels << kLevelsShift); }

template void KeyWriter::write_element<BufferSink>(int, const void*, BufferSink&);
template void KeyWriter::write_element<StreamSink>(int, const void*, StreamSink&);
template void KeyWriter::write_element<FixedSink>(int, const void*, FixedSink&);

}  // namespace corvelle
