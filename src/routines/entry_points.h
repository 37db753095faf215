// The .Call entry points, with C linkage and their plain names. The library
// is built with hidden visibility, so calls inside it bind directly instead
// of through the symbol table; only these names are exported.
#ifndef CORVELLE_ROUTINES_ENTRY_POINTS_H
#define CORVELLE_ROUTINES_ENTRY_POINTS_H

#include "host/r_api.h"

extern "C" {
attribute_visible SEXP C_hashmap_init();
attribute_visible SEXP C_hashmap_set(SEXP handle, SEXP key, SEXP value, SEXP replace);
attribute_visible SEXP C_hashmap_get(SEXP handle, SEXP key);
attribute_visible SEXP C_hashmap_contains(SEXP handle, SEXP key);
attribute_visible SEXP C_hashmap_remove(SEXP handle, SEXP key);
attribute_visible SEXP C_hashmap_size(SEXP handle);

attribute_visible SEXP C_hashmap_set_range(SEXP handle, SEXP keys, SEXP values, SEXP replace);
attribute_visible SEXP C_hashmap_get_range(SEXP handle, SEXP keys);
attribute_visible SEXP C_hashmap_contains_range(SEXP handle, SEXP keys);
attribute_visible SEXP C_hashmap_remove_range(SEXP handle, SEXP keys);
attribute_visible SEXP C_hashmap_clear(SEXP handle);
attribute_visible SEXP C_hashmap_fromlist(SEXP handle, SEXP pairs);

attribute_visible SEXP C_hashmap_getkeys(SEXP handle);
attribute_visible SEXP C_hashmap_getvals(SEXP handle);
attribute_visible SEXP C_hashmap_tolist(SEXP handle);

attribute_visible SEXP C_hashmap_clone(SEXP handle);
attribute_visible SEXP C_hashmap_invert(SEXP handle, SEXP duplicates);

attribute_visible void R_init_Corvelle(DllInfo* dll);
}

#endif
