#include "handle.h"
#include "host/barrier.h"
#include "map/map_use.h"
#include "registration/routines.h"
#include "routines/arguments.h"

using namespace corvelle;

extern "C" SEXP C_hashmap_set_range(SEXP handle, SEXP keys, SEXP values, SEXP replace) {
    return guarded([&]() {
        MapUse use(checked_map(handle));
        require_key_value_lists(keys, values);
        use.map().set_range(keys, values, is_true_scalar(replace));
    });
}

extern "C" SEXP C_hashmap_get_range(SEXP handle, SEXP keys) {
    return guarded([&]() {
        MapUse use(checked_map(handle));
        return with_key_source(keys, [&use](const auto& source) {
            SEXP result = Rf_protect(alloc_vector(VECSXP, source.size()));
            use.map().find_each(source, true, [result](R_xlen_t i, SEXP value) {
                if (value != nullptr) SET_VECTOR_ELT(result, i, value);
            });
            Rf_unprotect(1);
            return result;
        });
    });
}

extern "C" SEXP C_hashmap_contains_range(SEXP handle, SEXP keys) {
    return guarded([&]() {
        MapUse use(checked_map(handle));
        return with_key_source(keys, [&use](const auto& source) {
            SEXP result = Rf_protect(alloc_vector(LGLSXP, source.size()));
            int* found = LOGICAL(result);
            use.map().find_each(source, false,
                                [found](R_xlen_t i, SEXP value) { found[i] = value != nullptr; });
            Rf_unprotect(1);
            return result;
        });
    });
}

extern "C" SEXP C_hashmap_remove_range(SEXP handle, SEXP keys) {
    return guarded([&]() {
        MapUse use(checked_map(handle));
        with_key_source(keys, [&use](const auto& source) { use.map().remove_range(source); });
    });
}

extern "C" SEXP C_hashmap_clear(SEXP handle) {
    return guarded([&]() {
        MapUse use(checked_map(handle));
        use.map().clear();
    });
}

extern "C" SEXP C_hashmap_fromlist(SEXP handle, SEXP pairs) {
    return guarded([&]() {
        MapUse use(checked_map(handle));
        if (TYPEOF(pairs) != VECSXP || XLENGTH(pairs) != 2) {
            throw Error(ErrorKind::argument,
                        "`pairs` must be a list of two lists: keys and values");
        }
        SEXP keys = VECTOR_ELT(pairs, 0);
        SEXP values = VECTOR_ELT(pairs, 1);
        require_key_value_lists(keys, values);
        // `pairs` may hold the only references to its keys and values, and
        // it stays protected by the caller throughout.
        use.map().refill(keys, values);
    });
}
