#include "persistence.h"

#include "handle.h"
#include "host/barrier.h"
#include "keys/key_writer.h"
#include "lifecycle.h"
#include "map/entry_lists.h"
#include "map/hashmap.h"
#include "map/map_use.h"
#include "map/retention_list.h"

#include <R_ext/Altrep.h>

#include <cmath>
#include <memory>

namespace corvelle {

namespace {

constexpr double kStateFormat = 1;
// A saved bucket count above this many per entry, and this many more, is
// not taken (buckets take 8 bytes each).
constexpr double kSavedBucketsPerEntry = 8;
constexpr double kSavedBucketsSpare = 1 << 16;

// Whether the carrier is the one its handle holds: the carrier of a live
// map, of a set, or of one that could not be restored. A carrier a stream
// put anywhere else holds no map.
bool held_by_its_handle(SEXP carrier) {
    SEXP handle = R_altrep_data2(carrier);
    return TYPEOF(handle) == EXTPTRSXP && R_ExternalPtrProtected(handle) == carrier;
}

// A writer that knows nothing of ALTREP (serialization version 2, save()'s
// version 1) writes the carrier as the plain integer vector its Length and
// Dataptr or Elt methods describe; no entry fits in that. Version 3 never
// calls them (it writes Serialized_state), and nothing else reads the
// elements of a carrier that sits in its handle. So a held carrier has one
// element, and reading it is the error that stops such a write before it
// reports success with the entries gone. Any other carrier (one a crafted
// stream left in reach of R code) is the empty vector it always was.
R_xlen_t carrier_length(SEXP carrier) { return held_by_its_handle(carrier) ? 1 : 0; }

[[noreturn]] void refuse_expanded_write(SEXP carrier) {
    SEXP handle = R_altrep_data2(carrier);
    const bool set = Rf_inherits(handle, "corvelle_hashset");
    // R calls Dataptr with the collector off and turns it back on only when
    // the error has jumped to the context that handles it: signal_error()
    // allocates little, but a calling handler (or a browser entered from
    // one) runs with the collector off too. No C++ object is alive in this
    // frame.
    raise_r_error(
        ErrorKind::argument,
        set ? "a hashset cannot be saved with serialization version 2 (or save()'s version 1), "
              "which has no room for its elements: they would be lost. Save it with version 3, "
              "the default: for example saveRDS(s, path), save(s, file = path) or "
              "serialize(s, NULL), without `version`"
            : "a hashmap cannot be saved with serialization version 2 (or save()'s version 1), "
              "which has no room for its entries: they would be lost. Save it with version 3, "
              "the default: for example saveRDS(m, path), save(m, file = path) or "
              "serialize(m, NULL), without `version`");
}

void* carrier_dataptr(SEXP carrier, Rboolean) {
    if (held_by_its_handle(carrier)) refuse_expanded_write(carrier);
    static int none = 0;
    return &none;
}

int carrier_elt(SEXP carrier, R_xlen_t) {
    if (held_by_its_handle(carrier)) refuse_expanded_write(carrier);
    return NA_INTEGER;
}

Rboolean carrier_inspect(SEXP, int, int, int, void (*)(SEXP, int, int, int)) {
    Rprintf("Corvelle hashmap carrier\n");
    return TRUE;
}

// A carrier for a map that could not be restored: using the handle is an
// error with this message, and saving it again saves the message. Its
// handle is only written back with the message, never used as a map.
SEXP dead_carrier(SEXP handle, const char* message) {
    SEXP reason = Rf_protect(Rf_mkString(message));
    SEXP carrier = new_carrier(reason, handle);
    Rf_unprotect(1);
    return carrier;
}

bool is_dead_carrier(SEXP carrier) { return TYPEOF(carrier_anchor(carrier)) == STRSXP; }

const char* const kMalformedWarning =
    "a saved hashmap is malformed; it is restored as an unusable map";
const char* const kMalformed = "this hashmap could not be restored: its saved state is malformed";
const char* const kNotItsOwnWarning =
    "a saved hashmap's state names a handle that does not hold it; it is restored as an "
    "unusable map";
const char* const kNotItsOwn =
    "this hashmap could not be restored: its saved state does not belong to its handle";

// The warning goes through warn(): under options(warn = 2) it is an R
// error, and it leaves the reader as an RUnwind for guarded() to resume.
SEXP unusable(SEXP handle, const char* warning, const char* message) {
    if (warning != nullptr) warn(warning);
    return dead_carrier(handle, message);
}

// The state of a map that cannot be used: its handle and why.
SEXP reason_state(SEXP handle, SEXP reason) {
    SEXP state = Rf_protect(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(state, 0, handle);
    SET_VECTOR_ELT(state, 1, reason);
    Rf_unprotect(1);
    return state;
}

SEXP entries_state(SEXP handle, const Hashmap& found) {
    // MapUse hashes a restored map's waiting entries first.
    MapUse use(const_cast<Hashmap&>(found));
    const Hashmap* map = &use.map();
    const Hashmap::Table& table = map->entries();
    const R_xlen_t n = static_cast<R_xlen_t>(table.size());
    SEXP state = Rf_protect(alloc_vector(VECSXP, 4));
    SEXP keys = alloc_vector(VECSXP, n);
    SET_VECTOR_ELT(state, 1, keys);
    SEXP values = alloc_vector(VECSXP, n);
    SET_VECTOR_ELT(state, 2, values);
    SEXP info = alloc_vector(REALSXP, 2);
    SET_VECTOR_ELT(state, 3, info);
    SET_VECTOR_ELT(state, 0, handle);
    copy_entries(*map, keys, values);
    REAL(info)[0] = kStateFormat;
    REAL(info)[1] = static_cast<double>(table.bucket_count());
    Rf_unprotect(1);
    return state;
}

SEXP carrier_state(SEXP carrier) {
    SEXP handle = R_altrep_data2(carrier);
    if (is_dead_carrier(carrier)) return reason_state(handle, carrier_anchor(carrier));
    // Only the carrier its handle holds speaks for the map; any other (one
    // read from a stream that named a handle it was not in) saves as
    // unusable, and nothing reads the handle's address.
    Hashmap* map = TYPEOF(handle) == EXTPTRSXP && R_ExternalPtrProtected(handle) == carrier
                       ? attached_map(handle)
                       : nullptr;
    if (map != nullptr) return entries_state(handle, *map);
    // A freed map's handle holds freed_marker(), not its carrier, so a
    // carrier without a map is one a stream put where no handle of ours
    // takes it (another package's pointer, or no pointer at all).
    SEXP reason = Rf_protect(Rf_mkString(kNotItsOwn));
    SEXP state = reason_state(R_NilValue, reason);
    Rf_unprotect(1);
    return state;
}

SEXP carrier_serialized_state(SEXP carrier) {
    return guarded([carrier]() {
        // Allocations here may raise R errors: no C++ owner is live across
        // them but the MapUse in entries_state, whose allocations are
        // protected.
        return carrier_state(carrier);
    });
}

// Whether the handle is the external pointer R is reading right now, whose
// protected value (this carrier) is still to be set: only then is the
// carrier the one the handle will hold. R reads an external pointer's
// protected value before its tag and attributes, so all three are empty.
bool handle_being_read(SEXP handle) {
    return R_ExternalPtrAddr(handle) == nullptr && R_ExternalPtrProtected(handle) == R_NilValue &&
           R_ExternalPtrTag(handle) == R_NilValue && !has_any_attribute(handle);
}

bool plain(SEXP x, SEXPTYPE type) { return TYPEOF(x) == type && !ALTREP(x); }

// The parts of a saved state that holds entries.
struct SavedEntries {
    SEXP handle;
    SEXP keys;
    SEXP values;
    double buckets;
};

// A map's state is checked whole before anything is built from it: a
// stream may come from anyone, and R's reader accepts any shape. Fills
// `saved` and returns nullptr for a state of entries in the known format;
// for any other, returns the carrier of the unusable map it restores as.
SEXP check_state(SEXP state, SavedEntries& saved) {
    if (!plain(state, VECSXP) || XLENGTH(state) < 2) {
        return unusable(R_NilValue, kMalformedWarning, kMalformed);
    }
    SEXP first = VECTOR_ELT(state, 0);
    SEXP handle = TYPEOF(first) == EXTPTRSXP ? first : R_NilValue;
    if (XLENGTH(state) == 2) {
        // A map that was unusable when saved stays so, for the same reason.
        SEXP reason = VECTOR_ELT(state, 1);
        if (!plain(reason, STRSXP) || XLENGTH(reason) != 1 || STRING_ELT(reason, 0) == NA_STRING) {
            return unusable(handle, kMalformedWarning, kMalformed);
        }
        return dead_carrier(handle, R_CHAR(STRING_ELT(reason, 0)));
    }
    SEXP info = XLENGTH(state) >= 4 ? VECTOR_ELT(state, 3) : R_NilValue;
    if (!plain(info, REALSXP) || XLENGTH(info) < 1) {
        return unusable(handle, kMalformedWarning, kMalformed);
    }
    if (REAL(info)[0] != kStateFormat) {
        return unusable(handle,
                        "a saved hashmap has a format this version of Corvelle does not know "
                        "(saved by a newer version?); it is restored as an unusable map",
                        "this hashmap could not be restored: it was saved in a format this "
                        "version of Corvelle does not know; update Corvelle to read it");
    }
    SEXP keys = VECTOR_ELT(state, 1);
    SEXP values = VECTOR_ELT(state, 2);
    if (XLENGTH(state) != 4 || XLENGTH(info) != 2 || handle == R_NilValue || !plain(keys, VECSXP) ||
        !plain(values, VECSXP) || XLENGTH(keys) != XLENGTH(values)) {
        return unusable(handle, kMalformedWarning, kMalformed);
    }
    saved = SavedEntries{handle, keys, values, REAL(info)[1]};
    return nullptr;
}

// Whether the handle a checked state names may take a new map: nullptr if
// so, or else the carrier the state stands for.
SEXP claim_handle(SEXP handle) {
    if (R_ExternalPtrAddr(handle) != nullptr) {
        // Rebuilt already from this stream: the carrier it holds is the map.
        SEXP held = R_ExternalPtrProtected(handle);
        if (is_carrier(held) && attached_map(handle) != nullptr) return held;
        // A second carrier naming a handle that has a map: never a second
        // map for one handle.
        return unusable(R_NilValue, kNotItsOwnWarning, kNotItsOwn);
    }
    if (!handle_being_read(handle)) return unusable(R_NilValue, kNotItsOwnWarning, kNotItsOwn);
    return nullptr;
}

// The saved bucket count restores the saved order (see
// Hashmap::hash_restored_entries). It is a hint, not an order to allocate:
// taken only within a bound linear in the entries, with room for a map that
// kept its buckets when most of its entries left. Beyond that (0) the
// entries get the buckets they need, and list in an order of their own.
std::size_t bucket_hint(double buckets, R_xlen_t n) {
    const double most_buckets = kSavedBucketsPerEntry * static_cast<double>(n) + kSavedBucketsSpare;
    return std::isfinite(buckets) && buckets >= 1 && buckets <= most_buckets
               ? static_cast<std::size_t>(buckets)
               : 0;
}

// The carrier of a map rebuilt from checked entries, for a handle that
// took no map yet.
SEXP rebuilt_carrier(const SavedEntries& saved) {
    const R_xlen_t n = XLENGTH(saved.keys);
    // The entries wait in the retention lists, in their saved order, and
    // are hashed when the map is first used (see Hashmap::restored). The
    // anchor's last slot holds the map's owner (see waiting_map).
    SEXP anchor = Rf_protect(new_anchor(static_cast<std::uint64_t>(n), kRestoredAnchorLength - 2));
    for (R_xlen_t i = 0; i < n; ++i) {
        SET_VECTOR_ELT(VECTOR_ELT(anchor, 0), i, VECTOR_ELT(saved.keys, i));
        SET_VECTOR_ELT(VECTOR_ELT(anchor, 1), i, VECTOR_ELT(saved.values, i));
    }
    SEXP carrier = Rf_protect(new_carrier(anchor, saved.handle));
    // Nothing is given to the handle now: this may be any external pointer
    // the stream named, and R fills in what it holds only later. The map
    // belongs to an owner of its own, reachable only through the carrier;
    // the handle borrows the address once it holds the carrier (see
    // attached_map). Nothing that can fail comes after the map is made.
    SEXP owner = add_restored_owner(anchor, saved.handle);
    std::unique_ptr<Hashmap> map =
        Hashmap::restored(anchor, static_cast<std::uint64_t>(n), bucket_hint(saved.buckets, n));
    // A key elsewhere in the stream that holds this map is hashed when its
    // own map is first used, and hashing a handle attaches its map first
    // (see pointer_identity), so the key hashes as the map it is.
    R_SetExternalPtrAddr(owner, map.release());
    Rf_unprotect(2);
    return carrier;
}

// A carrier read from a stream: the state checked, the handle claimed, then
// the map rebuilt.
SEXP restore(SEXP state) {
    SavedEntries saved{};
    if (SEXP unusable_carrier = check_state(state, saved)) return unusable_carrier;
    if (SEXP decided = claim_handle(saved.handle)) return decided;
    return rebuilt_carrier(saved);
}

SEXP carrier_unserialize(SEXP, SEXP state) {
    return guarded([state]() {
        // Allocations here may raise R errors: the restored map's anchor,
        // carrier and owner are made before the map (the one C++ owner),
        // and nothing that can fail comes after it.
        return restore(state);
    });
}

}  // namespace

void register_carrier_methods(R_altrep_class_t carrier_class) {
    R_set_altrep_Length_method(carrier_class, carrier_length);
    R_set_altrep_Inspect_method(carrier_class, carrier_inspect);
    R_set_altvec_Dataptr_method(carrier_class, carrier_dataptr);
    R_set_altinteger_Elt_method(carrier_class, carrier_elt);
    R_set_altrep_Serialized_state_method(carrier_class, carrier_serialized_state);
    R_set_altrep_Unserialize_method(carrier_class, carrier_unserialize);
}

}  // namespace corvelle
