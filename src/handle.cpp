#include "handle.h"

#include "host/barrier.h"

#include <string>

namespace corvelle {

namespace {

SEXP handle_tag() {
    // Symbols live for the whole session, so caching one is safe.
    static SEXP tag = Rf_install("Corvelle_hashmap");
    return tag;
}

}  // namespace

SEXP new_handle_shell() {
    SEXP anchor = Rf_protect(new_anchor());
    SEXP handle = Rf_protect(R_MakeExternalPtr(nullptr, handle_tag(), anchor));
    // Registered while the address is still null: the finalizer ignores a
    // null address, so a failure before the map is attached leaks nothing.
    R_RegisterCFinalizerEx(handle, Hashmap::finalizer, TRUE);
    Rf_setAttrib(handle, R_ClassSymbol, Rf_mkString("corvelle_hashmap"));
    Rf_unprotect(2);
    return handle;
}

SEXP handle_anchor(SEXP handle) { return R_ExternalPtrProtected(handle); }

void attach_map(SEXP handle, std::unique_ptr<Hashmap> map) {
    R_SetExternalPtrAddr(handle, map.release());
}

Hashmap& checked_map(SEXP handle) {
    if (TYPEOF(handle) != EXTPTRSXP) {
        throw Error(std::string("expected a Corvelle hashmap, got an object of type '") +
                    Rf_type2char(TYPEOF(handle)) + "'");
    }
    if (R_ExternalPtrTag(handle) != handle_tag()) {
        throw Error("expected a Corvelle hashmap, got an external pointer of another kind");
    }
    Hashmap* map = static_cast<Hashmap*>(R_ExternalPtrAddr(handle));
    if (map == nullptr) {
        if (R_ExternalPtrProtected(handle) == R_NilValue) {
            throw Error("this hashmap has been freed: its finalizer ran (R is exiting)");
        }
        throw Error(
            "this hashmap is no longer valid: maps do not survive serialization "
            "(saveRDS(), save(), a saved workspace, a parallel worker). "
            "Save hashmap_entries(m) instead and rebuild the map with as_hashmap().");
    }
    return *map;
}

}  // namespace corvelle
