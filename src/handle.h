// Handles: the R external pointers through which R code holds maps, and
// the map each one reaches.
//
// A handle's tag marks it as ours, so other packages' external pointers are
// told apart; its protected value is a carrier (see lifecycle.h) holding
// the anchor, the list of the map's retention lists. Its address is null
// before the map is attached, after the finalizer ran (which puts
// freed_marker() in the carrier's place), and when R could not restore it
// from a serialization.
#ifndef CORVELLE_HANDLE_H
#define CORVELLE_HANDLE_H

#include "host/barrier.h"
#include "host/r_api.h"
#include "lifecycle.h"
#include "map/hashmap.h"

#include <memory>

namespace corvelle {

SEXP handle_anchor(SEXP handle);

// Gives the map to the handle, which frees it from then on.
void attach_map(SEXP handle, std::unique_ptr<Hashmap> map);

// A new handle for the map that make(anchor) builds, then fill(map) with the
// handle protected and owning the map, so a failure in either leaves only
// garbage for the collector. Returns the handle, unprotected.
template <typename Make, typename Fill>
SEXP create_handle(Make&& make, Fill&& fill) {
    SEXP handle = Rf_protect(unwind_protect([]() { return new_handle_shell(); }));
    std::unique_ptr<Hashmap> map = make(handle_anchor(handle));
    Hashmap& filled = *map;
    attach_map(handle, std::move(map));
    fill(filled);
    Rf_unprotect(1);
    return handle;
}

// The map behind a handle, or nullptr. A map read from a stream is
// attached here, on its first use, and only to a handle of ours whose
// protected value is the carrier that holds the map and names the handle:
// never to another external pointer the stream named, and once. Runs no R
// code and allocates nothing.
Hashmap* attached_map(SEXP handle) noexcept;

// An external pointer's address as its identity when hashed: a handle's
// map, attached first if it waits in its carrier (see attached_map).
void* pointer_identity(SEXP pointer) noexcept;

// A map and a set are the same native table behind a handle; a set's
// handle has the class corvelle_hashset. The set verbs' single-key calls
// pass list(set), so that the single-key routines, the hottest calls there
// are, tell the two kinds apart here and their R side asks nothing.

// Makes what checked_single_key_map() compares a handle's class with; once,
// at load time.
void init_handle_symbols();

// The map behind a routine's first argument: a live handle of a map or a
// set, or list(set) as the set verbs pass it; anything else is a
// corvelle::Error naming the problem and the kind wanted.
Hashmap& checked_map(SEXP handle);

// The same for the single-key routines, which also refuse a set's handle
// given bare: a map verb's call on a set.
Hashmap& checked_single_key_map(SEXP handle);

}  // namespace corvelle

#endif
