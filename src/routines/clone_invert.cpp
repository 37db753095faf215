#include "handle.h"
#include "host/barrier.h"
#include "map/map_use.h"
#include "routines/entry_points.h"

#include <cstring>

namespace corvelle {
namespace routines {

SEXP hashmap_clone(SEXP handle) {
    MapUse use(checked_map(handle));
    const Hashmap& source = use.map();
    auto make = [&source](SEXP anchor) {
        unwind_protect([&source, anchor]() {
            SET_VECTOR_ELT(anchor, 0, Rf_shallow_duplicate(source.retained_keys()));
            SET_VECTOR_ELT(anchor, 1, Rf_shallow_duplicate(source.retained_values()));
        });
        // Copying the table copies each node's cached code: nothing is
        // serialized, and the node order and bucket count carry over.
        return std::unique_ptr<Hashmap>(new Hashmap(source, anchor));
    };
    return create_handle(make, [](Hashmap&) {});
}

SEXP hashmap_invert(SEXP handle, SEXP duplicates) {
    // Read before the source is marked in use. Making a string of
    // another type allocates, and an ALTREP one runs its methods:
    // either may fail, behind the barrier.
    bool stack = false;
    unwind_protect([duplicates, &stack]() {
        stack = std::strcmp(R_CHAR(Rf_asChar(duplicates)), "stack") == 0;
    });
    MapUse use(checked_map(handle));
    const Hashmap& source = use.map();
    return create_handle([](SEXP anchor) { return std::unique_ptr<Hashmap>(new Hashmap(anchor)); },
                         [&source, stack](Hashmap& target) { source.invert_into(target, stack); });
}

}  // namespace routines
}  // namespace corvelle
