#include "handle.h"
#include "host/barrier.h"
#include "map/map_use.h"
#include "routines/arguments.h"
#include "routines/entry_points.h"

using namespace corvelle;

extern "C" SEXP C_hashmap_init() {
    return guarded([&]() {
        return create_handle(
            [](SEXP anchor) { return std::unique_ptr<Hashmap>(new Hashmap(anchor)); },
            [](Hashmap&) {});
    });
}

extern "C" SEXP C_hashmap_set(SEXP handle, SEXP key, SEXP value, SEXP replace) {
    return guarded([&]() {
        // NA counts as TRUE here: its code is non-zero.
        const bool overwrite =
            read_argument(replace, [replace]() { return Rf_asLogical(replace) != 0; });
        MapUse use(checked_map(handle));
        Hashmap& map = use.map();
        map.insert(key, value, overwrite);
        map.compact();
        map.relayout_if_scattered();
    });
}

extern "C" SEXP C_hashmap_get(SEXP handle, SEXP key) {
    return guarded([&]() {
        MapUse use(checked_map(handle));
        SEXP value = use.map().find(key);
        return value == nullptr ? R_NilValue : value;
    });
}

extern "C" SEXP C_hashmap_contains(SEXP handle, SEXP key) {
    return guarded([&]() {
        bool found;
        {
            MapUse use(checked_map(handle));
            found = use.map().find(key) != nullptr;
        }
        return Rf_ScalarLogical(found);
    });
}

extern "C" SEXP C_hashmap_remove(SEXP handle, SEXP key) {
    return guarded([&]() {
        MapUse use(checked_map(handle));
        Hashmap& map = use.map();
        map.erase(key);
        map.compact();
    });
}

extern "C" SEXP C_hashmap_size(SEXP handle) {
    return guarded([&]() {
        double size;
        {
            MapUse use(checked_map(handle));
            size = static_cast<double>(use.map().size());
        }
        return Rf_ScalarReal(size);
    });
}
