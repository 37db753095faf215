#include "handle.h"

#include "host/barrier.h"
#include "host/describe.h"
#include "map/persistence.h"

#include <string>

namespace corvelle {

namespace {

SEXP handle_tag() {
    // Symbols live for the whole session, so caching one is safe.
    static SEXP tag = Rf_install(kMapHandleTag);
    return tag;
}

}  // namespace

SEXP new_handle_shell() {
    SEXP anchor = Rf_protect(new_anchor());
    SEXP handle = Rf_protect(R_MakeExternalPtr(nullptr, handle_tag(), R_NilValue));
    R_SetExternalPtrProtected(handle, new_carrier(anchor, handle));
    // Registered while the address is still null: the finalizer ignores a
    // null address, so a failure before the map is attached leaks nothing.
    R_RegisterCFinalizerEx(handle, Hashmap::finalizer, TRUE);
    Rf_setAttrib(handle, R_ClassSymbol, Rf_mkString("corvelle_hashmap"));
    Rf_unprotect(2);
    return handle;
}

SEXP handle_anchor(SEXP handle) { return carrier_anchor(R_ExternalPtrProtected(handle)); }

void attach_map(SEXP handle, std::unique_ptr<Hashmap> map) {
    R_SetExternalPtrAddr(handle, map.release());
}

Hashmap& checked_map(SEXP handle) {
    if (TYPEOF(handle) != EXTPTRSXP) {
        throw Error("expected a hashmap, not " + describe_type(handle));
    }
    if (R_ExternalPtrTag(handle) != handle_tag()) {
        throw Error("expected a hashmap, not an external pointer of another kind");
    }
    Hashmap* map = static_cast<Hashmap*>(R_ExternalPtrAddr(handle));
    if (map == nullptr) {
        SEXP held = R_ExternalPtrProtected(handle);
        if (held == R_NilValue) {
            throw Error("this hashmap has been freed: its finalizer ran (R is exiting)");
        }
        if (is_carrier(held) && TYPEOF(carrier_anchor(held)) == STRSXP) {
            throw Error(R_CHAR(STRING_ELT(carrier_anchor(held), 0)));
        }
        if (TYPEOF(held) == INTSXP && XLENGTH(held) == 0) {
            throw Error(
                "this hashmap was saved with serialization version 2, or read where Corvelle "
                "is not installed, so its entries were not saved: save it again with version 3 "
                "(the default), for example saveRDS(m, path)");
        }
        throw Error(
            "this hashmap was saved by a version of Corvelle whose maps did not survive "
            "serialization; its entries are lost");
    }
    return *map;
}

}  // namespace corvelle
