#include "handle.h"
#include "host/barrier.h"
#include "keys/key_prefetch.h"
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
        map.find_each(keys, true, [result](R_xlen_t i, SEXP value) {
            if (value != nullptr) SET_VECTOR_ELT(result, i, value);
        });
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
        map.find_each(keys, false, [found](R_xlen_t i, SEXP value) { found[i] = value != nullptr; });
        Rf_unprotect(1);
        return result;
    });
}

extern "C" SEXP C_hashmap_remove_range(SEXP handle, SEXP keys) {
    return guarded([&]() {
        Hashmap& map = checked_map(handle);
        require_list(keys, "keys");
        const R_xlen_t n = XLENGTH(keys);
        for (R_xlen_t i = 0; i < n; ++i) {
            prefetch_keys_ahead(keys, i, n);
            map.erase(VECTOR_ELT(keys, i));
        }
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
