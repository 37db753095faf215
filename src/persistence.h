// Maps that survive R's serialization (saveRDS(), save(), serialize(),
// parallel workers).
//
// A handle's protected value is a carrier (see lifecycle.h): a zero-length
// ALTREP integer vector whose data1 is the anchor (the two retention lists)
// and data2 the handle itself. R's serializer writes the carrier through its
// class's Serialized_state method, once per map and stream however many
// references reach it: the live entries only, never the stale retention slots. Reading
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
#ifndef CORVELLE_PERSISTENCE_H
#define CORVELLE_PERSISTENCE_H

#include "host/r_api.h"

#include <R_ext/Altrep.h>

namespace corvelle {

// Gives the carrier class (see make_carrier_class) the methods through
// which R saves and reads it; once at load time.
void register_carrier_methods(R_altrep_class_t carrier_class);

}  // namespace corvelle

#endif
