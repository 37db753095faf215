// Test-only view of a map's internals that R code cannot see: retention
// list slots, bucket count, key hasher buffer capacity, node layout.
//
// The package's barrier rule holds here too: a routine whose body owns C++
// state, may throw, or allocates after reading a map runs that body
// through guarded(), allocates through unwind_protect() and fails by
// throwing an Error of a kind, never by Rf_error(). Routines that only
// make one R object from their arguments, owning nothing, call R directly.
#include "host/r_types.h"
#include "keys/hash_sinks.h"
#include "map/hashmap.h"

#include <R_ext/Altrep.h>
#include <Rversion.h>
#if !defined(_WIN32)
// The front end's event hook, which R calls at every interrupt check.
#define R_INTERFACE_PTRS
#include <Rinterface.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace corvelle {

// What this package reads of a map (and, for a planted decoy, writes)
// where R code cannot see.
struct InspectAccess {
    static const Hashmap::Table& table(const Hashmap& map) { return map.table; }
    static Hashmap::Table& table(Hashmap& map) { return map.table; }
    static const RetentionList& key_refs(const Hashmap& map) { return map.key_refs; }
    static const RetentionList& value_refs(const Hashmap& map) { return map.value_refs; }
    static const sexp_hash& hasher(const Hashmap& map) { return map.hasher_; }
    static bool in_use(const Hashmap& map) { return map.in_use_; }
};

}  // namespace corvelle

namespace {

using corvelle::InspectAccess;

// The map a handle points at, or an argument error.
corvelle::Hashmap& live_map(SEXP handle) {
    auto* map = TYPEOF(handle) == EXTPTRSXP
                    ? static_cast<corvelle::Hashmap*>(R_ExternalPtrAddr(handle))
                    : nullptr;
    if (map == nullptr) throw corvelle::Error(corvelle::ErrorKind::argument, "not a live map");
    return *map;
}

// The share of steps of a walk of the table that go to a node at most a
// cache line away in memory: 1 when the nodes lie in iteration order.
double nodes_in_order(const corvelle::Hashmap& map) {
    const corvelle::Hashmap::Table& table = InspectAccess::table(map);
    if (table.size() < 2) return 1;
    std::size_t near = 0;
    const char* previous = nullptr;
    for (const auto& entry : table) {
        const char* here = reinterpret_cast<const char*>(&entry);
        if (previous != nullptr && std::labs(static_cast<long>(here - previous)) <= 64) ++near;
        previous = here;
    }
    return static_cast<double>(near) / static_cast<double>(table.size() - 1);
}

}  // namespace

extern "C" SEXP corvelle_test_inspect(SEXP handle) {
    return corvelle::guarded([handle]() {
        const corvelle::Hashmap* map = &live_map(handle);
        const char* names[] = {"entries",
                               "buckets",
                               "key_used",
                               "value_used",
                               "key_slots",
                               "value_slots",
                               "buffer_capacity",
                               "nodes_in_order",
                               "buffer_allocated",
                               "block_nodes",
                               "buffer_reserve",
                               "buffer_limit",
                               ""};
        SEXP result =
            Rf_protect(corvelle::unwind_protect([&names]() { return Rf_mkNamed(REALSXP, names); }));
        double* out = REAL(result);
        const corvelle::Hashmap::Table& table = InspectAccess::table(*map);
        out[0] = static_cast<double>(table.size());
        out[1] = static_cast<double>(table.bucket_count());
        out[2] = static_cast<double>(InspectAccess::key_refs(*map).used());
        out[3] = static_cast<double>(InspectAccess::value_refs(*map).used());
        out[4] = static_cast<double>(XLENGTH(InspectAccess::key_refs(*map).list()));
        out[5] = static_cast<double>(XLENGTH(InspectAccess::value_refs(*map).list()));
        out[6] = static_cast<double>(InspectAccess::hasher(*map).serializer.capacity());
        out[7] = nodes_in_order(*map);
        out[8] = static_cast<double>(InspectAccess::hasher(*map).serializer.allocated());
        out[9] = static_cast<double>(table.get_allocator().pool()->nodes_in_block());
        // What the buffer allocates once a key outgrows its inline bytes, and
        // the most it grows to: tests compare with these, not with copies.
        out[10] = static_cast<double>(corvelle::ByteBuffer::kInitialCapacity);
        out[11] = static_cast<double>(corvelle::RSerializer::kBufferLimit);
        Rf_unprotect(1);
        return result;
    });
}

namespace {

SEXP raw_copy(const unsigned char* data, std::size_t n) {
    SEXP out = corvelle::alloc_vector(RAWSXP, static_cast<R_xlen_t>(n));
    if (n > 0) std::memcpy(RAW(out), data, n);
    return out;
}

}  // namespace

// The bytes a key is hashed from, however long.
extern "C" SEXP corvelle_test_key_bytes(SEXP x) {
    return corvelle::guarded([x]() {
        corvelle::ByteBuffer buffer;
        corvelle::BufferSink sink(buffer);
        corvelle::KeyWriter writer;
        writer.write(x, sink);
        return raw_copy(buffer.data(), buffer.size());
    });
}

// The bytes element i (from 1) of the atomic vector x is hashed from, as
// bulk calls hash it without building the scalar.
extern "C" SEXP corvelle_test_element_bytes(SEXP x, SEXP index) {
    return corvelle::guarded([x, index]() {
        const R_xlen_t i = static_cast<R_xlen_t>(Rf_asInteger(index)) - 1;
        const int type = TYPEOF(x);
        if (!corvelle::is_atomic_type(type)) {
            throw corvelle::Error(corvelle::ErrorKind::argument, "not an atomic vector");
        }
        const void* element = static_cast<const char*>(corvelle::elements_of(x, type)) +
                              static_cast<std::size_t>(i) * corvelle::element_width(type);
        corvelle::ByteBuffer buffer;
        corvelle::BufferSink sink(buffer);
        corvelle::KeyWriter writer;
        writer.write_element(type, element, sink);
        return raw_copy(buffer.data(), buffer.size());
    });
}

// The key's hash code, as a map computes it, in hex. Hashing runs R code
// (ALTREP methods, an interrupt check) with the serializer's buffers live,
// so it runs behind the package's own barrier, as its routines do.
extern "C" SEXP corvelle_test_key_hash(SEXP x) {
    return corvelle::guarded([x]() {
        std::uint64_t code;
        {
            corvelle::RSerializer serializer;
            code = serializer.hash(x);
        }
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(code));
        return corvelle::unwind_protect([&hex]() { return Rf_mkString(hex); });
    });
}

// The hash code of the bytes of a raw vector from `offset` on, in hex.
extern "C" SEXP corvelle_test_murmur(SEXP raw, SEXP offset) {
    const std::size_t skip = static_cast<std::size_t>(Rf_asInteger(offset));
    const std::uint64_t code =
        corvelle::murmur_hash_64a(RAW(raw) + skip, static_cast<std::size_t>(XLENGTH(raw)) - skip);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(code));
    return Rf_mkString(hex);
}

// Puts `decoy` -> `value` into the map's table under the code of `key`: two
// different keys with one code, which real keys reach only by a 64-bit
// collision. Inserted after `key`, the decoy comes first in the bucket, so
// a lookup of `key` meets it and has to walk past it. Both objects are
// preserved for the session: the map's lists do not know them.
extern "C" SEXP corvelle_test_plant_decoy(SEXP handle, SEXP key, SEXP decoy, SEXP value) {
    return corvelle::guarded([=]() {
        corvelle::Hashmap& map = live_map(handle);
        const corvelle::HashedKey planted{decoy, InspectAccess::hasher(map)(key)};
        R_PreserveObject(decoy);
        R_PreserveObject(value);
        InspectAccess::table(map).emplace(planted, value);
    });
}

// Bytes the C allocator has handed out and not taken back: native memory
// that R's gc() does not see. Only glibc tells; elsewhere NA, and the tests
// that need it skip.
extern "C" SEXP corvelle_test_malloc_in_use() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    struct mallinfo2 info = mallinfo2();
    return Rf_ScalarReal(static_cast<double>(info.uordblks) + static_cast<double>(info.hblkhd));
#else
    return Rf_ScalarReal(NA_REAL);
#endif
}

// A way to run R code at a chosen point inside a map operation: a string
// vector whose elements, each time they are read, first call an R function.
// Hashing it as a key (or a value being inverted) reads its elements while
// the map is in use; R's own code reads them too (identical(), printing).
namespace {

R_altrep_class_t hook_string_class;

R_xlen_t hook_length(SEXP x) { return XLENGTH(R_altrep_data1(x)); }

SEXP hook_elt(SEXP x, R_xlen_t i) {
    SEXP call = Rf_protect(Rf_lang1(R_altrep_data2(x)));
    Rf_eval(call, R_GlobalEnv);
    Rf_unprotect(1);
    return STRING_ELT(R_altrep_data1(x), i);
}

// The strings themselves; the hook class is read-only, so the pointer is
// never written through.
void* hook_dataptr(SEXP x, Rboolean) { return const_cast<SEXP*>(STRING_PTR_RO(R_altrep_data1(x))); }

const void* hook_dataptr_or_null(SEXP) { return nullptr; }

Rboolean hook_inspect(SEXP x, int, int, int, void (*)(SEXP, int, int, int)) {
    Rprintf("corvelle test hook string of length %d\n", static_cast<int>(hook_length(x)));
    return TRUE;
}

}  // namespace

extern "C" SEXP corvelle_test_hook_string(SEXP strings, SEXP callback) {
    return R_new_altrep(hook_string_class, strings, callback);
}

// An integer (or logical) vector equal to `values` whose ALTREP method
// named by `where` ("length", "dataptr", "dataptr_or_null", "elt" or
// "region") first calls an R function: an R error or interrupt from inside
// a method R's API calls.
namespace {

R_altrep_class_t hook_integer_class;
R_altrep_class_t hook_logical_class;

bool hooked(SEXP x, const char* where) {
    SEXP hook = R_altrep_data2(x);
    if (std::strcmp(R_CHAR(STRING_ELT(VECTOR_ELT(hook, 1), 0)), where) != 0) return false;
    SEXP call = Rf_protect(Rf_lang1(VECTOR_ELT(hook, 0)));
    Rf_eval(call, R_GlobalEnv);
    Rf_unprotect(1);
    return true;
}

R_xlen_t hook_integer_length(SEXP x) {
    hooked(x, "length");
    return XLENGTH(R_altrep_data1(x));
}

// The hooked vector's values, integer or logical (both are ints), read
// without a hook.
int* hooked_values(SEXP x) {
    SEXP values = R_altrep_data1(x);
    if (TYPEOF(values) == LGLSXP) return LOGICAL(values);
    return INTEGER(values);
}

void* hook_integer_dataptr(SEXP x, Rboolean) {
    hooked(x, "dataptr");
    return hooked_values(x);
}

const void* hook_integer_dataptr_or_null(SEXP x) {
    hooked(x, "dataptr_or_null");
    return nullptr;
}

// Elt and Get_region for the integer and the logical class alike.
int hook_integer_elt(SEXP x, R_xlen_t i) {
    hooked(x, "elt");
    return hooked_values(x)[i];
}

R_xlen_t hook_integer_region(SEXP x, R_xlen_t start, R_xlen_t n, int* out) {
    hooked(x, "region");
    const R_xlen_t size = XLENGTH(R_altrep_data1(x));
    const R_xlen_t got = start + n > size ? size - start : n;
    const int* values = hooked_values(x);
    for (R_xlen_t i = 0; i < got; ++i) out[i] = values[start + i];
    return got;
}

// A zero-length integer vector that serializes as its state: renamed in
// the stream to the map carrier's class (a name of the same length), it
// hands Corvelle's reader any state at all.
R_altrep_class_t crafted_class;

R_xlen_t crafted_length(SEXP) { return 0; }
void* crafted_dataptr(SEXP, Rboolean) {
    static int none = 0;
    return &none;
}
SEXP crafted_state(SEXP x) { return R_altrep_data1(x); }
SEXP crafted_unserialize(SEXP, SEXP state) {
    return R_new_altrep(crafted_class, state, R_NilValue);
}

}  // namespace

extern "C" SEXP corvelle_test_hook_integer(SEXP values, SEXP callback, SEXP where) {
    SEXP hook = Rf_protect(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(hook, 0, callback);
    SET_VECTOR_ELT(hook, 1, where);
    SEXP x = R_new_altrep(TYPEOF(values) == LGLSXP ? hook_logical_class : hook_integer_class,
                          values, hook);
    Rf_unprotect(1);
    return x;
}

// A list equal to `values` whose Elt method first calls `callback(i)` (i
// from 1): R code, which may fail, each time an element is read. R has
// ALTREP lists from 4.3 on; before, NULL.
namespace {

#if R_VERSION >= R_Version(4, 3, 0)
R_altrep_class_t hook_list_class;

R_xlen_t hook_list_length(SEXP x) { return XLENGTH(R_altrep_data1(x)); }

SEXP hook_list_elt(SEXP x, R_xlen_t i) {
    SEXP index = Rf_protect(Rf_ScalarReal(static_cast<double>(i) + 1));
    SEXP call = Rf_protect(Rf_lang2(R_altrep_data2(x), index));
    Rf_eval(call, R_GlobalEnv);
    Rf_unprotect(2);
    return VECTOR_ELT(R_altrep_data1(x), i);
}
#endif

}  // namespace

extern "C" SEXP corvelle_test_hook_list(SEXP values, SEXP callback) {
#if R_VERSION >= R_Version(4, 3, 0)
    return R_new_altrep(hook_list_class, values, callback);
#else
    (void)values;
    (void)callback;
    return R_NilValue;
#endif
}

extern "C" SEXP corvelle_test_crafted_carrier(SEXP state) {
    return R_new_altrep(crafted_class, state, R_NilValue);
}

// An external pointer with a null address and the given tag and protected
// value: a handle as a stream may describe it.
extern "C" SEXP corvelle_test_external_pointer(SEXP tag, SEXP protected_value) {
    return R_MakeExternalPtr(nullptr, tag, protected_value);
}

extern "C" SEXP corvelle_test_set_protected(SEXP pointer, SEXP value) {
    R_SetExternalPtrProtected(pointer, value);
    return R_NilValue;
}

// A pairlist cell: `head` in front of `rest` (any pairlist, attributes and
// all), tagged `tag`; R code cannot put a list with attributes after a cell.
extern "C" SEXP corvelle_test_cons(SEXP head, SEXP rest, SEXP tag) {
    SEXP cell = Rf_protect(Rf_cons(head, rest));
    SET_TAG(cell, Rf_installChar(STRING_ELT(tag, 0)));
    Rf_unprotect(1);
    return cell;
}

// Throws what a routine of the package may throw, through the same
// barrier: "logic" (a fault of ours), "memory", or an Error of a kind.
extern "C" SEXP corvelle_test_throw(SEXP what) {
    return corvelle::guarded([what]() -> SEXP {
        const std::string thrown = R_CHAR(STRING_ELT(what, 0));
        if (thrown == "logic") throw std::logic_error("a broken invariant");
        if (thrown == "memory") throw std::bad_alloc();
        if (thrown == "in_use") throw corvelle::Error(corvelle::ErrorKind::in_use, "in use");
        if (thrown == "unusable") throw corvelle::Error(corvelle::ErrorKind::unusable, "unusable");
        if (thrown == "key_limit")
            throw corvelle::Error(corvelle::ErrorKind::key_limit, "too large");
        throw corvelle::Error(corvelle::ErrorKind::argument, "bad argument");
    });
}

// Watches the interrupt checks of one map's calls: at each check made
// while the map is in use (seen through the front end's event hook, which
// every R_CheckUserInterrupt() calls), what the map holds is noted, and
// the check numbered `stop_at` raises an R error there, as an interrupt or
// a passed time limit would.
namespace {

struct CheckWatch {
    SEXP handle = nullptr;
    int stop_at = 0;
    int seen = 0;
    std::vector<double> notes;
    void (*previous)(void) = nullptr;
    bool installed = false;
};
CheckWatch watch;
constexpr int kNoteColumns = 5;

void watched_check() {
    if (watch.previous != nullptr) watch.previous();
    auto* map = static_cast<corvelle::Hashmap*>(R_ExternalPtrAddr(watch.handle));
    if (map == nullptr || !InspectAccess::in_use(*map)) return;
    ++watch.seen;
    if (watch.notes.size() + kNoteColumns <= watch.notes.capacity()) {
        SEXP keys = InspectAccess::key_refs(*map).list();
        double filled = 0;
        for (R_xlen_t i = 0; i < XLENGTH(keys); ++i) filled += VECTOR_ELT(keys, i) != R_NilValue;
        const double note[kNoteColumns] = {
            static_cast<double>(XLENGTH(keys)),
            static_cast<double>(XLENGTH(InspectAccess::value_refs(*map).list())),
            static_cast<double>(InspectAccess::table(*map).bucket_count()),
            static_cast<double>(InspectAccess::table(*map).size()), filled};
        watch.notes.insert(watch.notes.end(), note, note + kNoteColumns);
    }
    // An R error raised where R's interrupt check raises one: the package's
    // own unwind_protect() around the check carries it through its frames.
    if (watch.seen == watch.stop_at) Rf_error("stopped at interrupt check %d", watch.seen);
}

}  // namespace

// Starts watching `handle` (a map), or, for NULL, stops; FALSE where R has
// no event hook to watch through.
extern "C" SEXP corvelle_test_watch_checks(SEXP handle, SEXP stop_at) {
#if defined(_WIN32)
    (void)handle;
    (void)stop_at;
    return Rf_ScalarLogical(FALSE);
#else
    if (handle == R_NilValue) {
        if (watch.installed) ptr_R_ProcessEvents = watch.previous;
        watch.installed = false;
        watch.handle = nullptr;
        return Rf_ScalarLogical(TRUE);
    }
    const int stop = Rf_asInteger(stop_at);
    return corvelle::guarded([handle, stop]() {
        watch.handle = handle;
        watch.stop_at = stop;
        watch.seen = 0;
        watch.notes.clear();
        // Room for the notes of many checks, so noting allocates nothing.
        watch.notes.reserve(kNoteColumns * 100000);
        if (!watch.installed) {
            watch.previous = ptr_R_ProcessEvents;
            ptr_R_ProcessEvents = watched_check;
            watch.installed = true;
        }
        return corvelle::unwind_protect([]() { return Rf_ScalarLogical(TRUE); });
    });
#endif
}

// The notes of the last watch, a row per check: the slots of the key and
// value lists, the bucket count, the entries, and the key slots filled.
extern "C" SEXP corvelle_test_checks_seen() {
    const R_xlen_t rows = static_cast<R_xlen_t>(watch.notes.size() / kNoteColumns);
    SEXP result = Rf_protect(Rf_allocMatrix(REALSXP, rows, kNoteColumns));
    for (R_xlen_t r = 0; r < rows; ++r) {
        for (int c = 0; c < kNoteColumns; ++c) {
            REAL(result)
            [r + c * rows] = watch.notes[static_cast<std::size_t>(r * kNoteColumns + c)];
        }
    }
    SEXP names = Rf_protect(Rf_allocVector(STRSXP, kNoteColumns));
    const char* columns[kNoteColumns] = {"key_slots", "value_slots", "buckets", "entries",
                                         "key_filled"};
    for (int c = 0; c < kNoteColumns; ++c) SET_STRING_ELT(names, c, Rf_mkChar(columns[c]));
    SEXP dimnames = Rf_protect(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(dimnames, 1, names);
    Rf_setAttrib(result, R_DimNamesSymbol, dimnames);
    Rf_unprotect(3);
    return result;
}

static const R_CallMethodDef routines[] = {
    {"corvelle_test_throw", reinterpret_cast<DL_FUNC>(&corvelle_test_throw), 1},
    {"corvelle_test_inspect", reinterpret_cast<DL_FUNC>(&corvelle_test_inspect), 1},
    {"corvelle_test_key_bytes", reinterpret_cast<DL_FUNC>(&corvelle_test_key_bytes), 1},
    {"corvelle_test_key_hash", reinterpret_cast<DL_FUNC>(&corvelle_test_key_hash), 1},
    {"corvelle_test_element_bytes", reinterpret_cast<DL_FUNC>(&corvelle_test_element_bytes), 2},
    {"corvelle_test_murmur", reinterpret_cast<DL_FUNC>(&corvelle_test_murmur), 2},
    {"corvelle_test_malloc_in_use", reinterpret_cast<DL_FUNC>(&corvelle_test_malloc_in_use), 0},
    {"corvelle_test_hook_string", reinterpret_cast<DL_FUNC>(&corvelle_test_hook_string), 2},
    {"corvelle_test_plant_decoy", reinterpret_cast<DL_FUNC>(&corvelle_test_plant_decoy), 4},
    {"corvelle_test_hook_integer", reinterpret_cast<DL_FUNC>(&corvelle_test_hook_integer), 3},
    {"corvelle_test_hook_list", reinterpret_cast<DL_FUNC>(&corvelle_test_hook_list), 2},
    {"corvelle_test_crafted_carrier", reinterpret_cast<DL_FUNC>(&corvelle_test_crafted_carrier), 1},
    {"corvelle_test_external_pointer", reinterpret_cast<DL_FUNC>(&corvelle_test_external_pointer),
     2},
    {"corvelle_test_set_protected", reinterpret_cast<DL_FUNC>(&corvelle_test_set_protected), 2},
    {"corvelle_test_cons", reinterpret_cast<DL_FUNC>(&corvelle_test_cons), 3},
    {"corvelle_test_watch_checks", reinterpret_cast<DL_FUNC>(&corvelle_test_watch_checks), 2},
    {"corvelle_test_checks_seen", reinterpret_cast<DL_FUNC>(&corvelle_test_checks_seen), 0},
    {nullptr, nullptr, 0}};

// The writer's load-time set-up, for this library's own copy of it, the
// routines and the hook class. Built with the package's flags, which hide
// every symbol but those marked visible, as R's load hook must be.
extern "C" attribute_visible void R_init_CorvelleInspect(DllInfo* dll) {
    R_registerRoutines(dll, nullptr, routines, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
    corvelle::init_unwind_token();
    corvelle::init_key_writer_symbols();
    hook_string_class = R_make_altstring_class("corvelle_test_hook", "CorvelleInspect", dll);
    R_set_altrep_Length_method(hook_string_class, hook_length);
    R_set_altrep_Inspect_method(hook_string_class, hook_inspect);
    R_set_altstring_Elt_method(hook_string_class, hook_elt);
    R_set_altvec_Dataptr_method(hook_string_class, hook_dataptr);
    R_set_altvec_Dataptr_or_null_method(hook_string_class, hook_dataptr_or_null);
    hook_integer_class =
        R_make_altinteger_class("corvelle_test_hook_integer", "CorvelleInspect", dll);
    R_set_altrep_Length_method(hook_integer_class, hook_integer_length);
    R_set_altvec_Dataptr_method(hook_integer_class, hook_integer_dataptr);
    R_set_altvec_Dataptr_or_null_method(hook_integer_class, hook_integer_dataptr_or_null);
    R_set_altinteger_Elt_method(hook_integer_class, hook_integer_elt);
    R_set_altinteger_Get_region_method(hook_integer_class, hook_integer_region);
    hook_logical_class =
        R_make_altlogical_class("corvelle_test_hook_logical", "CorvelleInspect", dll);
    R_set_altrep_Length_method(hook_logical_class, hook_integer_length);
    R_set_altvec_Dataptr_method(hook_logical_class, hook_integer_dataptr);
    R_set_altvec_Dataptr_or_null_method(hook_logical_class, hook_integer_dataptr_or_null);
    R_set_altlogical_Elt_method(hook_logical_class, hook_integer_elt);
    R_set_altlogical_Get_region_method(hook_logical_class, hook_integer_region);
#if R_VERSION >= R_Version(4, 3, 0)
    hook_list_class = R_make_altlist_class("corvelle_test_hook_list", "CorvelleInspect", dll);
    R_set_altrep_Length_method(hook_list_class, hook_list_length);
    R_set_altlist_Elt_method(hook_list_class, hook_list_elt);
#endif
    // Same length as the carrier's class name, which a test writes over it.
    crafted_class = R_make_altinteger_class("corvelle_crafted_carrier", "Corvelle", dll);
    R_set_altrep_Length_method(crafted_class, crafted_length);
    R_set_altvec_Dataptr_method(crafted_class, crafted_dataptr);
    R_set_altrep_Serialized_state_method(crafted_class, crafted_state);
    R_set_altrep_Unserialize_method(crafted_class, crafted_unserialize);
}
