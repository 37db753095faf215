#include "handle.h"
#include "host/barrier.h"
#include "keys/stored_numbers.h"
#include "map/entry_lists.h"
#include "map/map_use.h"
#include "routines/entry_points.h"

namespace corvelle {
namespace routines {

namespace {

R_xlen_t entry_count(const Hashmap& map) { return static_cast<R_xlen_t>(map.size()); }

}  // namespace

SEXP hashmap_getkeys(SEXP handle) {
    MapUse use(checked_map(handle));
    SEXP keys = Rf_protect(alloc_vector(VECSXP, entry_count(use.map())));
    copy_entries(use.map(), keys, nullptr);
    Rf_unprotect(1);
    return keys;
}

// Given a plain list in place of a map, the values a shared map's stored
// entries hold, as far as they are numbers (see stored_numbers.h): a bulk
// read decodes through this routine rather than one of its own.
SEXP hashmap_getvals(SEXP handle) {
    if (TYPEOF(handle) == VECSXP && Rf_getAttrib(handle, R_ClassSymbol) == R_NilValue) {
        return read_stored_numbers(handle);
    }
    MapUse use(checked_map(handle));
    SEXP values = Rf_protect(alloc_vector(VECSXP, entry_count(use.map())));
    copy_entries(use.map(), nullptr, values);
    Rf_unprotect(1);
    return values;
}

SEXP hashmap_tolist(SEXP handle) {
    MapUse use(checked_map(handle));
    SEXP result = Rf_protect(alloc_vector(VECSXP, 2));
    SEXP keys = alloc_vector(VECSXP, entry_count(use.map()));
    SET_VECTOR_ELT(result, 0, keys);
    SEXP values = alloc_vector(VECSXP, entry_count(use.map()));
    SET_VECTOR_ELT(result, 1, values);
    copy_entries(use.map(), keys, values);
    unwind_protect([result]() {
        SEXP names = Rf_protect(Rf_allocVector(STRSXP, 2));
        SET_STRING_ELT(names, 0, Rf_mkChar("keys"));
        SET_STRING_ELT(names, 1, Rf_mkChar("values"));
        Rf_setAttrib(result, R_NamesSymbol, names);
        Rf_unprotect(1);
    });
    Rf_unprotect(1);
    return result;
}

}  // namespace routines
}  // namespace corvelle
