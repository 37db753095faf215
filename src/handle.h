// Handles: the R external pointers through which R code holds maps.
//
// A handle's tag marks it as ours, so other packages' external pointers are
// told apart; its protected value is the anchor holding the map's retention
// lists. Its address is null before the map is attached, after the
// finalizer ran, and after R restored the handle from a serialization.
#ifndef CORVELLE_HANDLE_H
#define CORVELLE_HANDLE_H

#include "host/r_api.h"
#include "map/hashmap.h"

#include <memory>

namespace corvelle {

// A new handle with a fresh anchor and its finalizer registered, but no map
// yet. Returned protected once; the caller unprotects it.
SEXP new_handle_shell();

SEXP handle_anchor(SEXP handle);

// Gives the map to the handle, which frees it from then on.
void attach_map(SEXP handle, std::unique_ptr<Hashmap> map);

// The map behind one of this package's live handles; anything else is a
// Corvelle::Error naming the problem.
Hashmap& checked_map(SEXP handle);

}  // namespace corvelle

#endif
