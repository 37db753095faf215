#include "handle.h"
#include "host/barrier.h"
#include "registration/routines.h"
#include "routines/arguments.h"

using namespace corvelle;

extern "C" SEXP C_hashmap_set_range(SEXP handle, SEXP keys, SEXP values, SEXP replace) {
    return guarded([&]() {
        Hashmap& map = checked_map(handle);
        require_key_value_lists(keys, values);
        return map.set_range(keys, values, replace);
    });
}

extern "C" SEXP C_hashmap_get_range(SEXP handle, SEXP keys) {
    return guarded([&]() {
        const Hashmap& map = checked_map(handle);
        require_list(keys, "keys");
        const R_xlen_t n = XLENGTH(keys);
        SEXP result = Rf_protect(Rf_allocVector(VECSXP, n));
        for (R_xlen_t i = 0; i < n; ++i) {
            SEXP value = map.find(VECTOR_ELT(keys, i));
            if (value != nullptr) SET_VECTOR_ELT(result, i, value);
        }
        Rf_unprotect(1);
        return result;
    });
}

extern "C" SEXP C_hashmap_contains_range(SEXP handle, SEXP keys) {
    return guarded([&]() {
        const Hashmap& map = checked_map(handle);
        require_list(keys, "keys");
        const R_xlen_t n = XLENGTH(keys);
        SEXP result = Rf_protect(Rf_allocVector(LGLSXP, n));
        int* found = LOGICAL(result);
        for (R_xlen_t i = 0; i < n; ++i) found[i] = map.find(VECTOR_ELT(keys, i)) != nullptr;
        Rf_unprotect(1);
        return result;
    });
}

extern "C" SEXP C_hashmap_remove_range(SEXP handle, SEXP keys) {
    return guarded([&]() {
        Hashmap& map = checked_map(handle);
        require_list(keys, "keys");
        const R_xlen_t n = XLENGTH(keys);
        for (R_xlen_t i = 0; i < n; ++i) map.erase(VECTOR_ELT(keys, i));
        map.compact();
        return R_NilValue;
    });
}

extern "C" SEXP C_hashmap_clear(SEXP handle) {
    return guarded([&]() {
        checked_map(handle).clear();
        return R_NilValue;
    });
}

extern "C" SEXP C_hashmap_fromlist(SEXP handle, SEXP pairs) {
    return guarded([&]() {
        Hashmap& map = checked_map(handle);
        if (TYPEOF(pairs) != VECSXP || XLENGTH(pairs) != 2) {
            throw Error("`pairs` must be a list of two lists: keys and values");
        }
        SEXP keys = VECTOR_ELT(pairs, 0);
        SEXP values = VECTOR_ELT(pairs, 1);
        require_key_value_lists(keys, values);
        // `pairs` may hold the only references to its keys and values, and
        // it stays protected by the caller throughout.
        map.clear();
        return map.set_range(keys, values, Rf_ScalarLogical(FALSE));
    });
}
