// The bytes other R processes know a key by. A map shared between
// processes (R/redis*.R) names each entry by a key's portable bytes: the
// key writer's canonical form, written in portable mode (see
// KeyWriter::set_portable), so keys that identical() calls the same give
// the same bytes in any process, locale or R version, and the bytes are a
// serialization body R reads back as the key.
#ifndef CORVELLE_KEYS_KEY_BYTES_H
#define CORVELLE_KEYS_KEY_BYTES_H

#include "host/r_api.h"

namespace corvelle {

// A list of raw vectors, one per element of the list `keys`: each key's
// portable bytes. A key holding a reference is an argument error that says
// which; nothing of the list is returned then.
SEXP portable_key_bytes(SEXP keys);

}  // namespace corvelle

#endif
