// The numbers a shared map's entries hold (R/redis_entries.R): a stored
// string "CV1d" or "CV1i" followed by the number's text. Reading them here,
// a list at a time, spares a bulk read one R conversion per entry. This is
// the one reader of number texts: it takes exactly the texts the writer
// makes (R's "%d" and "%.17g"), so a text another program wrote under the
// same tags ("CV1i5.7", "CV1d1e5") is never read as some number.
#ifndef CORVELLE_KEYS_STORED_NUMBERS_H
#define CORVELLE_KEYS_STORED_NUMBERS_H

#include "host/r_api.h"

namespace corvelle {

// `stored` is a list of what the server returned, one element per entry.
// The result is a list of two: the values, where each number Corvelle
// wrote is read, NULL (an absent entry) stays NULL and every other element
// is left as it came; and the 1-based positions of those others, which
// the R code decodes one by one (serialized values; any text among them is
// a foreign entry).
SEXP read_stored_numbers(SEXP stored);

}  // namespace corvelle

#endif
