// What a handle holds through its life, and who frees its map.
//
// A handle is an external pointer whose tag marks it as ours and whose
// protected value is a carrier: a zero-length ALTREP integer vector whose
// data1 is the anchor (the map's retention lists) and data2 the handle. A
// handle made in this session owns its map at its address and frees it in
// its finalizer. A map read from a stream is owned by an owner of its own
// (an external pointer in the anchor's last slot), and the handle only
// borrows its address once it holds the carrier (see handle.h). Either way,
// when the map is freed the handle that used it loses the address and holds
// freed_marker() in place of its carrier, so R code that reaches it later
// (another finalizer, at exit) gets an error instead of freed memory.
//
// This layer knows the shapes only; saving and reading carriers is
// persistence.h's, and finding a handle's map is handle.h's.
#ifndef CORVELLE_LIFECYCLE_H
#define CORVELLE_LIFECYCLE_H

#include "host/r_api.h"
#include "map/hashmap.h"

#include <R_ext/Altrep.h>

namespace corvelle {

// The tag of every handle of ours.
SEXP handle_tag();

// What a handle holds once its map was freed: a symbol of the package's
// own, so a freed map is told apart from a handle read from a stream that
// held nothing.
SEXP freed_marker();

// Installs the symbols above, so no finalizer allocates; at load time.
void init_lifecycle_symbols();

// Makes the carrier class, with no methods yet (persistence.h gives them),
// once at load time.
R_altrep_class_t make_carrier_class(DllInfo* dll);

// A new carrier for `handle` holding `anchor` (an anchor, or for a map that
// could not be restored, the message saying why). Unprotected; raises R
// errors as R's allocator does.
SEXP new_carrier(SEXP anchor, SEXP handle);

// Whether x is a carrier, and what it holds.
bool is_carrier(SEXP x);
SEXP carrier_anchor(SEXP carrier);
SEXP carrier_handle(SEXP carrier);

// A new handle with a fresh anchor in its carrier and its finalizer
// registered, but no map yet. Unprotected; raises R errors as R's allocator
// does.
SEXP new_handle_shell();

// A restored map's anchor has this many slots: the two retention lists,
// then its owner.
constexpr R_xlen_t kRestoredAnchorLength = 3;

// Puts into `anchor`'s last slot an owner for a map that `handle` will
// borrow, with its finalizer registered and no map yet: the caller sets
// the owner's address once the map exists. Returns the owner, reachable
// through the anchor.
SEXP add_restored_owner(SEXP anchor, SEXP handle);

// The map read from a stream that waits in `carrier` for its handle to
// take it (see attached_map), or nullptr: none, or taken already.
Hashmap* waiting_map(SEXP carrier) noexcept;

}  // namespace corvelle

#endif
