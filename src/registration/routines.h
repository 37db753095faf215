// The .Call entry points, with C linkage and their plain names.
#ifndef CORVELLE_REGISTRATION_ROUTINES_H
#define CORVELLE_REGISTRATION_ROUTINES_H

#include "host/r_api.h"

extern "C" {
// Declares the functions through which R works on maps. Each C_ function takes its arguments as
// SEXP and returns a SEXP, as .Call requires, even where the operation only changes a map.
SEXP C_hashmap_init();
SEXP C_hashmap_set(SEXP handle, SEXP key, SEXP value, SEXP replace);
SEXP C_hashmap_get(SEXP handle, SEXP key);
SEXP C_hashmap_contains(SEXP handle, SEXP key);
SEXP C_hashmap_remove(SEXP handle, SEXP key);
SEXP C_hashmap_size(SEXP handle);

SEXP C_hashmap_set_range(SEXP handle, SEXP keys, SEXP values, SEXP replace);
SEXP C_hashmap_get_range(SEXP handle, SEXP keys);
SEXP C_hashmap_contains_range(SEXP handle, SEXP keys);
SEXP C_hashmap_remove_range(SEXP handle, SEXP keys);
SEXP C_hashmap_clear(SEXP handle);
SEXP C_hashmap_fromlist(SEXP handle, SEXP pairs);

SEXP C_hashmap_getkeys(SEXP handle);
SEXP C_hashmap_getvals(SEXP handle);
SEXP C_hashmap_tolist(SEXP handle);

SEXP C_hashmap_clone(SEXP handle);
SEXP C_hashmap_invert(SEXP handle, SEXP duplicates);

// R finds this by name, R_init_ followed by the library's name, and runs it on loading.
void R_init_Corvelle(DllInfo* dll);
}

#endif
