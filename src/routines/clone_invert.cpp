#include "handle.h"
#include "host/barrier.h"
#include "registration/routines.h"

#include <cstring>

using namespace corvelle;

extern "C" SEXP C_hashmap_clone(SEXP handle) {
    return guarded([&]() {
        const Hashmap& source = checked_map(handle);
        SEXP copy = new_handle_shell();
        SEXP anchor = handle_anchor(copy);
        SET_VECTOR_ELT(anchor, 0, Rf_shallow_duplicate(source.key_refs.list()));
        SET_VECTOR_ELT(anchor, 1, Rf_shallow_duplicate(source.value_refs.list()));
        // Copying the table copies each node's cached code: nothing is
        // serialized, and the node order and bucket count carry over.
        attach_map(copy, std::unique_ptr<Hashmap>(new Hashmap(source, anchor)));
        Rf_unprotect(1);
        return copy;
    });
}

extern "C" SEXP C_hashmap_invert(SEXP handle, SEXP duplicates) {
    return guarded([&]() {
        const Hashmap& source = checked_map(handle);
        const bool stack = std::strcmp(R_CHAR(Rf_asChar(duplicates)), "stack") == 0;
        SEXP inverted = new_handle_shell();
        std::unique_ptr<Hashmap> owned(new Hashmap(handle_anchor(inverted)));
        Hashmap& target = *owned;
        // From here the handle owns the new map, so an R error while it is
        // filled leaves only garbage for the collector.
        attach_map(inverted, std::move(owned));
        source.invert_into(target, stack);
        Rf_unprotect(1);
        return inverted;
    });
}
