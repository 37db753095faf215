#include "handle.h"
#include "host/barrier.h"
#include "map/map_use.h"
#include "routines/arguments.h"
#include "routines/entry_points.h"

namespace corvelle {
namespace routines {

SEXP hashmap_init() {
    return create_handle([](SEXP anchor) { return std::unique_ptr<Hashmap>(new Hashmap(anchor)); },
                         [](Hashmap&) {});
}

void hashmap_set(SEXP handle, SEXP key, SEXP value, SEXP replace) {
    // NA counts as TRUE here: its code is non-zero.
    const bool overwrite =
        read_argument(replace, [replace]() { return Rf_asLogical(replace) != 0; });
    refuse_rows_as_key(key);
    MapUse use(checked_single_key_map(handle));
    Hashmap& map = use.map();
    map.insert(key, value, overwrite);
    map.compact();
    map.relayout_if_scattered();
}

SEXP hashmap_get(SEXP handle, SEXP key) {
    refuse_rows_as_key(key);
    MapUse use(checked_single_key_map(handle));
    SEXP value = use.map().find(key);
    return value == nullptr ? R_NilValue : value;
}

// The scalar results below are made once the MapUse scope has closed: with
// no C++ owner left in this frame, R's allocator may raise its error as it
// is, outside unwind_protect().
SEXP hashmap_contains(SEXP handle, SEXP key) {
    refuse_rows_as_key(key);
    bool found;
    {
        MapUse use(checked_single_key_map(handle));
        found = use.map().find(key) != nullptr;
    }
    return Rf_ScalarLogical(found);
}

SEXP hashmap_remove(SEXP handle, SEXP key) {
    refuse_rows_as_key(key);
    bool removed;
    {
        MapUse use(checked_single_key_map(handle));
        Hashmap& map = use.map();
        removed = map.erase(key);
        map.compact();
    }
    // Whether the key was there, which the verbs return: one call, where
    // counting before and after took three.
    return Rf_ScalarLogical(removed);
}

SEXP hashmap_size(SEXP handle) {
    double size;
    {
        // The scope ends the use before Rf_ScalarReal allocates: an R error there would jump past
        // the destructor of a live MapUse.
        MapUse use(checked_map(handle));
        size = static_cast<double>(use.map().size());
    }
    return Rf_ScalarReal(size);
}

}  // namespace routines
}  // namespace corvelle
