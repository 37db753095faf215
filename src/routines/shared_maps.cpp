// Routines called on a shared map: handed to the package's R code, which
// keeps such maps outside this process (see entry_points.h).
#include "routines/entry_points.h"

namespace corvelle {

SEXP call_shared_map(DL_FUNC entry, SEXP first, const SEXP* args, int count) {
    // Reads the class attribute only: no allocation, no R code.
    if (!Rf_inherits(first, "corvelle_shared_map")) return nullptr;
    const char* name = registered_routine_name(entry);
    if (name == nullptr) return nullptr;
    SEXP arg_list = PROTECT(Rf_allocVector(VECSXP, count));
    for (int i = 0; i < count; ++i) SET_VECTOR_ELT(arg_list, i, args[i]);
    SEXP routine = PROTECT(Rf_mkString(name));
    // Found once: R's lookup of a namespace is a call of an R function,
    // which cost a shared map's every call a microsecond.
    static SEXP ns = nullptr;
    if (ns == nullptr) {
        ns = R_FindNamespace(PROTECT(Rf_mkString("Corvelle")));
        R_PreserveObject(ns);
        UNPROTECT(1);
    }
    SEXP call = PROTECT(Rf_lang3(Rf_install("shared_map_routine"), routine, arg_list));
    SEXP result = Rf_eval(call, ns);
    UNPROTECT(3);
    return result;
}

}  // namespace corvelle
