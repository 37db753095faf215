#include "map/retention_list.h"

namespace corvelle {

SEXP new_anchor() {
    SEXP anchor = Rf_protect(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(anchor, 0, Rf_allocVector(VECSXP, kRetentionInitialSlots));
    SET_VECTOR_ELT(anchor, 1, Rf_allocVector(VECSXP, kRetentionInitialSlots));
    Rf_unprotect(1);
    return anchor;
}

void RetentionList::append(SEXP x) {
    SEXP current = list();
    R_xlen_t length = XLENGTH(current);
    if (used_ >= static_cast<std::uint64_t>(length)) {
        // The old list stays in the anchor until the new one replaces it, so
        // everything it holds stays reachable throughout.
        SEXP grown = Rf_protect(Rf_allocVector(VECSXP, 2 * length));
        for (R_xlen_t i = 0; i < length; ++i) SET_VECTOR_ELT(grown, i, VECTOR_ELT(current, i));
        SET_VECTOR_ELT(anchor_, slot_, grown);
        Rf_unprotect(1);
        current = grown;
    }
    SET_VECTOR_ELT(current, static_cast<R_xlen_t>(used_), x);
    ++used_;
}

void RetentionList::reset() {
    SET_VECTOR_ELT(anchor_, slot_, Rf_allocVector(VECSXP, kRetentionInitialSlots));
    used_ = 0;
}

void RetentionList::replace(SEXP list, std::uint64_t used) {
    SET_VECTOR_ELT(anchor_, slot_, list);
    used_ = used;
}

}  // namespace corvelle
