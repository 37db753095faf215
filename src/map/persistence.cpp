#include "map/persistence.h"

#include "host/barrier.h"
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

R_altrep_class_t carrier_class;

R_xlen_t carrier_length(SEXP) { return 0; }

void* carrier_dataptr(SEXP, Rboolean) {
    static int none = 0;
    return &none;
}

Rboolean carrier_inspect(SEXP, int, int, int, void (*)(SEXP, int, int, int)) {
    Rprintf("Corvelle hashmap carrier\n");
    return TRUE;
}

// A carrier for a map that could not be restored: using the handle is an
// error with this message.
SEXP dead_carrier(SEXP handle, const char* message) {
    SEXP reason = Rf_protect(Rf_mkString(message));
    SEXP carrier = R_new_altrep(carrier_class, reason, handle);
    Rf_unprotect(1);
    return carrier;
}

SEXP entries_state(SEXP handle) {
    Hashmap* map = static_cast<Hashmap*>(R_ExternalPtrAddr(handle));
    if (map == nullptr) {
        // A map that no longer exists stays that way when restored.
        SEXP state = Rf_protect(alloc_vector(VECSXP, 2));
        SET_VECTOR_ELT(state, 0, handle);
        SET_VECTOR_ELT(state, 1, unwind_protect([]() {
                           return Rf_mkString("this hashmap had been freed when it was saved");
                       }));
        Rf_unprotect(1);
        return state;
    }
    MapUse use(*map);
    const R_xlen_t n = static_cast<R_xlen_t>(map->table.size());
    SEXP state = Rf_protect(alloc_vector(VECSXP, 4));
    SEXP keys = alloc_vector(VECSXP, n);
    SET_VECTOR_ELT(state, 1, keys);
    SEXP values = alloc_vector(VECSXP, n);
    SET_VECTOR_ELT(state, 2, values);
    SEXP info = alloc_vector(REALSXP, 2);
    SET_VECTOR_ELT(state, 3, info);
    SET_VECTOR_ELT(state, 0, handle);
    R_xlen_t i = 0;
    for (const auto& entry : map->table) {
        SET_VECTOR_ELT(keys, i, entry.first.sexp);
        SET_VECTOR_ELT(values, i, entry.second);
        ++i;
    }
    REAL(info)[0] = kStateFormat;
    REAL(info)[1] = static_cast<double>(map->table.bucket_count());
    Rf_unprotect(1);
    return state;
}

SEXP carrier_serialized_state(SEXP carrier) {
    return guarded([carrier]() { return entries_state(R_altrep_data2(carrier)); });
}

SEXP restore(SEXP state) {
    if (TYPEOF(state) != VECSXP || XLENGTH(state) < 2 ||
        TYPEOF(VECTOR_ELT(state, 0)) != EXTPTRSXP) {
        Rf_warning("a saved hashmap is malformed; it is restored as an unusable map");
        return dead_carrier(R_NilValue,
                            "this hashmap could not be restored: its saved state is malformed");
    }
    SEXP handle = VECTOR_ELT(state, 0);
    // Already rebuilt from this stream: the same map.
    if (R_ExternalPtrAddr(handle) != nullptr && is_carrier(R_ExternalPtrProtected(handle))) {
        return R_ExternalPtrProtected(handle);
    }
    if (XLENGTH(state) == 2 && TYPEOF(VECTOR_ELT(state, 1)) == STRSXP) {
        return dead_carrier(handle, R_CHAR(STRING_ELT(VECTOR_ELT(state, 1), 0)));
    }
    SEXP info = XLENGTH(state) == 4 ? VECTOR_ELT(state, 3) : R_NilValue;
    if (TYPEOF(info) != REALSXP || XLENGTH(info) < 2 || REAL(info)[0] != kStateFormat) {
        Rf_warning(
            "a saved hashmap has a format this version of Corvelle does not know "
            "(saved by a newer version?); it is restored as an unusable map");
        return dead_carrier(handle,
                            "this hashmap could not be restored: it was saved in a format this "
                            "version of Corvelle does not know; update Corvelle to read it");
    }
    SEXP keys = VECTOR_ELT(state, 1);
    SEXP values = VECTOR_ELT(state, 2);
    if (TYPEOF(keys) != VECSXP || TYPEOF(values) != VECSXP || XLENGTH(keys) != XLENGTH(values)) {
        Rf_warning("a saved hashmap is malformed; it is restored as an unusable map");
        return dead_carrier(handle,
                            "this hashmap could not be restored: its saved state is malformed");
    }
    const double buckets = REAL(info)[1];
    const R_xlen_t n = XLENGTH(keys);

    // The entries wait in the retention lists, in their saved order, and
    // are hashed when the map is first used (see Hashmap::pending).
    SEXP anchor = Rf_protect(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(anchor, 0, Rf_allocVector(VECSXP, retention_length_for(n)));
    SET_VECTOR_ELT(anchor, 1, Rf_allocVector(VECSXP, retention_length_for(n)));
    for (R_xlen_t i = 0; i < n; ++i) {
        SET_VECTOR_ELT(VECTOR_ELT(anchor, 0), i, VECTOR_ELT(keys, i));
        SET_VECTOR_ELT(VECTOR_ELT(anchor, 1), i, VECTOR_ELT(values, i));
    }
    SEXP carrier = Rf_protect(new_carrier(anchor, handle));
    std::unique_ptr<Hashmap> map(new Hashmap(anchor));
    map->key_refs.replace(VECTOR_ELT(anchor, 0), static_cast<std::uint64_t>(n));
    map->value_refs.replace(VECTOR_ELT(anchor, 1), static_cast<std::uint64_t>(n));
    map->pending = static_cast<std::uint64_t>(n);
    // The saved bucket count restores the saved order (see
    // Hashmap::fill_pending). It is a hint, not an order to allocate: taken
    // only within a bound linear in the entries, with room for a map that
    // kept its buckets when most of its entries left. Beyond that the
    // entries get the buckets they need, and list in an order of their own.
    const double most_buckets = kSavedBucketsPerEntry * static_cast<double>(n) + kSavedBucketsSpare;
    map->pending_buckets = std::isfinite(buckets) && buckets >= 1 && buckets <= most_buckets
                               ? static_cast<std::size_t>(buckets)
                               : 0;
    // The address is set now, so a key elsewhere in the stream that holds
    // this map hashes as the map it is.
    R_SetExternalPtrAddr(handle, map.release());
    R_RegisterCFinalizerEx(handle, Hashmap::finalizer, TRUE);
    Rf_unprotect(2);
    return carrier;
}

SEXP carrier_unserialize(SEXP, SEXP state) {
    return guarded([state]() { return restore(state); });
}

}  // namespace

void register_carrier_class(DllInfo* dll) {
    // The class name is part of every saved map: it never changes.
    carrier_class = R_make_altinteger_class("corvelle_hashmap_carrier", "Corvelle", dll);
    R_set_altrep_Length_method(carrier_class, carrier_length);
    R_set_altrep_Inspect_method(carrier_class, carrier_inspect);
    R_set_altvec_Dataptr_method(carrier_class, carrier_dataptr);
    R_set_altrep_Serialized_state_method(carrier_class, carrier_serialized_state);
    R_set_altrep_Unserialize_method(carrier_class, carrier_unserialize);
}

SEXP new_carrier(SEXP anchor, SEXP handle) { return R_new_altrep(carrier_class, anchor, handle); }

bool is_carrier(SEXP x) { return ALTREP(x) && R_altrep_inherits(x, carrier_class); }

SEXP carrier_anchor(SEXP carrier) { return R_altrep_data1(carrier); }

}  // namespace corvelle
