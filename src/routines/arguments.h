// Argument checks shared by the routines that take lists. They run before a
// map is touched, so a rejected call leaves it exactly as it was.
#ifndef CORVELLE_ROUTINES_ARGUMENTS_H
#define CORVELLE_ROUTINES_ARGUMENTS_H

#include "host/r_api.h"

namespace corvelle {

// `what` must be a list; the message names the argument.
void require_list(SEXP x, const char* what);

// `keys` and `values` are lists, with at least one value for every key.
void require_key_value_lists(SEXP keys, SEXP values);

}  // namespace corvelle

#endif
