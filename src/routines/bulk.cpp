#include "handle.h"
#include "host/barrier.h"
#include "keys/key_bytes.h"
#include "map/map_use.h"
#include "routines/arguments.h"
#include "routines/entry_points.h"

namespace corvelle {
namespace routines {

// Every argument is read before the map is marked in use (see
// read_argument): a key source made of an ALTREP vector runs its methods
// when it is made.
void hashmap_set_range(SEXP handle, SEXP keys, SEXP values, SEXP replace) {
    Hashmap& map = checked_map(handle);
    const bool overwrite = read_argument(replace, [replace]() { return is_true_scalar(replace); });
    const PlainList key_list(keys);
    const PlainList value_list(values);
    with_key_source(key_list.get(), [&map, &value_list, overwrite](const auto& source) {
        // Counted from the source, not the list: a data frame gives a key per row, while its
        // length is its number of columns.
        require_values_for_keys(source.size(), value_list.get());
        MapUse use(map);
        use.map().set_range(source, value_list.get(), overwrite);
    });
}

// Given no map (NULL), what is found for each key is the key itself, as
// the bytes every R process knows it by (see key_bytes.h): the names a
// shared map gives its entries, read through this routine rather than one
// of their own.
SEXP hashmap_get_range(SEXP handle, SEXP keys) {
    if (handle == R_NilValue) return portable_key_bytes(PlainList(keys).get());
    Hashmap& map = checked_map(handle);
    const PlainList key_list(keys);
    return with_key_source(key_list.get(), [&map](const auto& source) {
        MapUse use(map);
        SEXP result = Rf_protect(alloc_vector(VECSXP, source.size()));
        use.map().find_each(source, true, [result](R_xlen_t i, SEXP value) {
            if (value != nullptr) SET_VECTOR_ELT(result, i, value);
        });
        Rf_unprotect(1);
        return result;
    });
}

SEXP hashmap_contains_range(SEXP handle, SEXP keys) {
    Hashmap& map = checked_map(handle);
    const PlainList key_list(keys);
    return with_key_source(key_list.get(), [&map](const auto& source) {
        MapUse use(map);
        // R does not initialise a new logical vector, so every element must be written by the
        // callback, for missing keys too.
        SEXP result = Rf_protect(alloc_vector(LGLSXP, source.size()));
        int* found = LOGICAL(result);
        use.map().find_each(source, false,
                            [found](R_xlen_t i, SEXP value) { found[i] = value != nullptr; });
        Rf_unprotect(1);
        return result;
    });
}

void hashmap_remove_range(SEXP handle, SEXP keys) {
    Hashmap& map = checked_map(handle);
    const PlainList key_list(keys);
    with_key_source(key_list.get(), [&map](const auto& source) {
        MapUse use(map);
        use.map().remove_range(source);
    });
}

void hashmap_clear(SEXP handle) {
    MapUse use(checked_map(handle));
    use.map().clear();
}

void hashmap_fromlist(SEXP handle, SEXP pairs) {
    Hashmap& map = checked_map(handle);
    const PlainList pair_list(pairs);
    if (TYPEOF(pair_list.get()) != VECSXP || XLENGTH(pair_list.get()) != 2) {
        throw Error(ErrorKind::argument, "`pairs` must be a list of two lists: keys and values");
    }
    // Taken by position; names are ignored. Either element may itself be an ALTREP list, so each
    // gets its own holder.
    const PlainList key_list(VECTOR_ELT(pair_list.get(), 0));
    const PlainList value_list(VECTOR_ELT(pair_list.get(), 1));
    // Only lists are accepted as keys here: an atomic vector or a map's handle is an error.
    require_key_value_lists(key_list.get(), value_list.get());
    MapUse use(map);
    // `pairs` (or its plain copy) may hold the only references to its
    // keys and values, and it stays protected throughout.
    use.map().refill(key_list.get(), value_list.get());
}

}  // namespace routines
}  // namespace corvelle
