#include "routines/arguments.h"

#include "host/barrier.h"

#include <string>

namespace corvelle {

void require_list(SEXP x, const char* what) {
    if (TYPEOF(x) != VECSXP) {
        throw Error(std::string("`") + what + "` must be a list, not an object of type '" +
                    Rf_type2char(TYPEOF(x)) + "'");
    }
}

void require_key_value_lists(SEXP keys, SEXP values) {
    require_list(keys, "keys");
    require_list(values, "values");
    if (XLENGTH(values) < XLENGTH(keys)) {
        throw Error("`values` is shorter than `keys`: " + std::to_string(XLENGTH(keys)) +
                    " keys but " + std::to_string(XLENGTH(values)) + " values");
    }
}

}  // namespace corvelle
