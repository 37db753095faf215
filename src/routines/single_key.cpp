#include "handle.h"
#include "host/barrier.h"
#include "registration/routines.h"

using namespace corvelle;

extern "C" SEXP C_hashmap_init() {
    return guarded([&]() {
        SEXP handle = new_handle_shell();
        attach_map(handle, std::unique_ptr<Hashmap>(new Hashmap(handle_anchor(handle))));
        Rf_unprotect(1);
        return handle;
    });
}

extern "C" SEXP C_hashmap_set(SEXP handle, SEXP key, SEXP value, SEXP replace) {
    return guarded([&]() {
        Hashmap& map = checked_map(handle);
        // NA counts as TRUE here: its code is non-zero.
        const bool overwrite = Rf_asLogical(replace) != 0;
        map.retain(key, value);
        if (overwrite) {
            map.assign(key, value);
        } else {
            map.insert_if_absent(key, value);
        }
        map.compact();
        return R_NilValue;
    });
}

extern "C" SEXP C_hashmap_get(SEXP handle, SEXP key) {
    return guarded([&]() {
        SEXP value = checked_map(handle).find(key);
        return value == nullptr ? R_NilValue : value;
    });
}

extern "C" SEXP C_hashmap_contains(SEXP handle, SEXP key) {
    return guarded([&]() { return Rf_ScalarLogical(checked_map(handle).find(key) != nullptr); });
}

extern "C" SEXP C_hashmap_remove(SEXP handle, SEXP key) {
    return guarded([&]() {
        Hashmap& map = checked_map(handle);
        map.erase(key);
        map.compact();
        return R_NilValue;
    });
}

extern "C" SEXP C_hashmap_size(SEXP handle) {
    return guarded([&]() {
        return Rf_ScalarReal(static_cast<double>(checked_map(handle).table.size()));
    });
}
