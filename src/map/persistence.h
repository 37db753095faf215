// Maps that survive R's serialization (saveRDS(), save(), serialize(),
// parallel workers).
//
// A handle's protected value is a carrier: a zero-length ALTREP integer
// vector whose data1 is the anchor (the two retention lists) and data2 the
// handle itself. R's serializer writes the carrier through its class's
// Serialized_state method, once per map and stream however many references
// reach it: the live entries only, never the stale retention slots. Reading
// the stream calls Unserialize, which builds the map with its entries
// waiting, unhashed, in its retention lists; they are hashed when the map
// is first used, once the whole stream exists (environment keys and maps
// used as keys are new objects now, and hash as such).
//
// The state is list(handle, keys, values, c(format, bucket count)); the
// handle itself is written as a back reference, so two names for one map
// restore as one map. Format 1 is this layout; a newer Corvelle reads it
// always, and a state of an unknown format gives a warning and a map whose
// use is an error saying so.
#ifndef CORVELLE_MAP_PERSISTENCE_H
#define CORVELLE_MAP_PERSISTENCE_H

#include "host/r_api.h"

namespace corvelle {

// Registers the carrier class; called once at load time.
void register_carrier_class(DllInfo* dll);

// A new carrier for `handle` holding `anchor`. Unprotected; raises R errors
// as R's allocator does.
SEXP new_carrier(SEXP anchor, SEXP handle);

// The map read from a stream that waits in `carrier` for its handle to
// take it (see attached_map), or nullptr: none, or taken already.
class Hashmap;
Hashmap* waiting_map(SEXP carrier) noexcept;

// Whether x is a carrier, and what it holds.
bool is_carrier(SEXP x);
SEXP carrier_anchor(SEXP carrier);
SEXP carrier_handle(SEXP carrier);

}  // namespace corvelle

#endif
