/*
 * Checks the key and value arguments of bulk calls and makes plain copies of ALTREP lists. Each
 * check returns silently or throws an argument Error. The checks build on one another: type comes
 * before length, and lengths are compared last.
 */
#include "routines/arguments.h"

#include "host/barrier.h"
#include "host/describe.h"

#include <string>

namespace corvelle {

namespace {

SEXP plain_copy(SEXP list) {
    return unwind_protect([list]() {
        const R_xlen_t n = XLENGTH(list);
        // Reading elements below can run R code, and so the garbage collector: the copy must be
        // protected while it fills.
        SEXP copy = Rf_protect(Rf_allocVector(VECSXP, n));
        for (R_xlen_t i = 0; i < n; ++i) SET_VECTOR_ELT(copy, i, VECTOR_ELT(list, i));
        Rf_unprotect(1);
        return copy;
    });
}

}  // namespace

PlainList::PlainList(SEXP x) : list_(x), copied_(TYPEOF(x) == VECSXP && ALTREP(x)) {
    // If the copy fails, the throw comes before Rf_protect, so there is nothing to undo.
    if (copied_) list_ = Rf_protect(plain_copy(x));
}

void require_list(SEXP x, const char* what) {
    if (TYPEOF(x) != VECSXP) {
        throw Error(ErrorKind::argument,
                    std::string("`") + what + "` must be a list, not " + describe_type(x));
    }
}

void require_key_collection(SEXP keys) {
    if (TYPEOF(keys) == VECSXP || is_plain_atomic(keys)) return;
    // An atomic vector with attributes: its elements, as as.list() gives
    // them, would carry some of them (a factor's class and levels).
    const bool atomic = Rf_isVectorAtomic(keys) != FALSE;
    // A factor implies its attributes, so the message adds "with attributes" only for other atomic
    // vectors.
    const std::string what = describe_type(keys);
    throw Error(ErrorKind::argument,
                "`keys` must be a list, or an atomic vector with no attributes but names, not " +
                    what + (atomic && what != "a factor" ? " with attributes" : "") +
                    (atomic ? "; convert it with as.list()" : ""));
}

void require_key_value_lists(SEXP keys, SEXP values) {
    require_list(keys, "keys");
    require_values_for_keys(XLENGTH(keys), values);
}

void require_values_for_keys(R_xlen_t keys, SEXP values) {
    require_list(values, "values");
    // Surplus values pass: 2 keys with 3 values is accepted, 3 keys with 1 value is not.
    if (XLENGTH(values) < keys) {
        const R_xlen_t values_given = XLENGTH(values);
        throw Error(ErrorKind::argument,
                    "`values` must have a value for every key: " + std::to_string(keys) +
                        " keys, " + std::to_string(values_given) +
                        (values_given == 1 ? " value" : " values"));
    }
}

}  // namespace corvelle
