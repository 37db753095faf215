#include "handle.h"
#include "host/barrier.h"
#include "map/map_use.h"
#include "registration/routines.h"

using namespace corvelle;

namespace {

enum class Part { keys, values };

// Unprotected.
SEXP list_of(const Hashmap& map, Part part) {
    SEXP result = alloc_vector(VECSXP, static_cast<R_xlen_t>(map.table.size()));
    R_xlen_t i = 0;
    for (const auto& entry : map.table) {
        SET_VECTOR_ELT(result, i++, part == Part::keys ? entry.first.sexp : entry.second);
    }
    return result;
}

}  // namespace

extern "C" SEXP C_hashmap_getkeys(SEXP handle) {
    return guarded([&]() {
        MapUse use(checked_map(handle));
        return list_of(use.map(), Part::keys);
    });
}

extern "C" SEXP C_hashmap_getvals(SEXP handle) {
    return guarded([&]() {
        MapUse use(checked_map(handle));
        return list_of(use.map(), Part::values);
    });
}

extern "C" SEXP C_hashmap_tolist(SEXP handle) {
    return guarded([&]() {
        MapUse use(checked_map(handle));
        SEXP result = Rf_protect(alloc_vector(VECSXP, 2));
        SET_VECTOR_ELT(result, 0, list_of(use.map(), Part::keys));
        SET_VECTOR_ELT(result, 1, list_of(use.map(), Part::values));
        unwind_protect([result]() {
            SEXP names = Rf_protect(Rf_allocVector(STRSXP, 2));
            SET_STRING_ELT(names, 0, Rf_mkChar("keys"));
            SET_STRING_ELT(names, 1, Rf_mkChar("values"));
            Rf_setAttrib(result, R_NamesSymbol, names);
            Rf_unprotect(1);
            return R_NilValue;
        });
        Rf_unprotect(1);
        return result;
    });
}
