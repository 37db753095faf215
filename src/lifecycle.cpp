#include "lifecycle.h"

#include "map/retention_list.h"

namespace corvelle {

namespace {

R_altrep_class_t carrier_class;

constexpr R_xlen_t kOwnerSlot = kRestoredAnchorLength - 1;

// Frees the map at `owner`'s address, once. The handle that uses it (the
// owner itself, or the handle a restored map was attached to) loses the
// address first and holds freed_marker() from then on: the anchor goes too,
// which tells a freed map from one restored from a serialization.
void free_owned_map(SEXP owner, SEXP handle) {
    Hashmap* map = static_cast<Hashmap*>(R_ExternalPtrAddr(owner));
    if (map == nullptr) return;
    if (TYPEOF(handle) == EXTPTRSXP && R_ExternalPtrAddr(handle) == map) {
        R_ClearExternalPtr(handle);
        R_SetExternalPtrProtected(handle, freed_marker());
    }
    R_ClearExternalPtr(owner);
    delete map;
}

// A handle made in this session owns its map.
void finalize_handle(SEXP handle) { free_owned_map(handle, handle); }

// A restored map's owner names, in its protected value, the handle the
// stream named, which may have borrowed the map.
void finalize_owner(SEXP owner) { free_owned_map(owner, R_ExternalPtrProtected(owner)); }

}  // namespace

SEXP handle_tag() {
    // Symbols live for the whole session, so caching one is safe.
    static SEXP tag = Rf_install(kMapHandleTag);
    return tag;
}

SEXP freed_marker() {
    static SEXP marker = Rf_install("Corvelle_freed_hashmap");
    return marker;
}

void init_lifecycle_symbols() {
    handle_tag();
    freed_marker();
}

R_altrep_class_t make_carrier_class(DllInfo* dll) {
    // The class name is part of every saved map: it never changes.
    carrier_class = R_make_altinteger_class("corvelle_hashmap_carrier", "Corvelle", dll);
    return carrier_class;
}

SEXP new_carrier(SEXP anchor, SEXP handle) { return R_new_altrep(carrier_class, anchor, handle); }

bool is_carrier(SEXP x) { return ALTREP(x) && R_altrep_inherits(x, carrier_class); }

SEXP carrier_anchor(SEXP carrier) { return R_altrep_data1(carrier); }

SEXP carrier_handle(SEXP carrier) { return R_altrep_data2(carrier); }

SEXP new_handle_shell() {
    // Installed before any map exists, so the finalizer allocates nothing.
    freed_marker();
    SEXP anchor = Rf_protect(new_anchor());
    SEXP handle = Rf_protect(R_MakeExternalPtr(nullptr, handle_tag(), R_NilValue));
    R_SetExternalPtrProtected(handle, new_carrier(anchor, handle));
    // Registered while the address is still null: the finalizer ignores a
    // null address, so a failure before the map is attached leaks nothing.
    R_RegisterCFinalizerEx(handle, finalize_handle, TRUE);
    Rf_setAttrib(handle, R_ClassSymbol, Rf_mkString("corvelle_hashmap"));
    Rf_unprotect(2);
    return handle;
}

SEXP add_restored_owner(SEXP anchor, SEXP handle) {
    // Registered while the address is null (the finalizer ignores it), so
    // nothing that can fail comes after the map is made.
    SEXP owner = R_MakeExternalPtr(nullptr, R_NilValue, handle);
    SET_VECTOR_ELT(anchor, kOwnerSlot, owner);
    R_RegisterCFinalizerEx(owner, finalize_owner, TRUE);
    return owner;
}

Hashmap* waiting_map(SEXP carrier) noexcept {
    SEXP anchor = carrier_anchor(carrier);
    if (TYPEOF(anchor) != VECSXP || XLENGTH(anchor) != kRestoredAnchorLength) return nullptr;
    SEXP owner = VECTOR_ELT(anchor, kOwnerSlot);
    if (TYPEOF(owner) != EXTPTRSXP || R_ExternalPtrProtected(owner) != carrier_handle(carrier)) {
        return nullptr;
    }
    Hashmap* map = static_cast<Hashmap*>(R_ExternalPtrAddr(owner));
    if (map == nullptr || map->confirmed_handle() != nullptr || map->anchor() != anchor) {
        return nullptr;
    }
    return map;
}

}  // namespace corvelle
