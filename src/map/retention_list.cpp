#include "map/retention_list.h"

#include "host/barrier.h"

namespace corvelle {

R_xlen_t retention_length_for(std::uint64_t n) {
    R_xlen_t length = kRetentionInitialSlots;
    while (static_cast<std::uint64_t>(length) < n) length *= 2;
    return length;
}

SEXP new_anchor(std::uint64_t entries, R_xlen_t extra_slots) {
    const R_xlen_t length = retention_length_for(entries);
    SEXP anchor = Rf_protect(Rf_allocVector(VECSXP, 2 + extra_slots));
    SET_VECTOR_ELT(anchor, 0, Rf_allocVector(VECSXP, length));
    SET_VECTOR_ELT(anchor, 1, Rf_allocVector(VECSXP, length));
    Rf_unprotect(1);
    return anchor;
}

void RetentionList::reserve_more(std::uint64_t n, bool interruptible) {
    // Copying a slot costs far less than storing a key.
    constexpr R_xlen_t kPollSlots = 16 * kPollKeys;
    SEXP current = list();
    const R_xlen_t length = XLENGTH(current);
    if (used_ + n <= static_cast<std::uint64_t>(length)) return;
    // One slot at a time, the list doubles, so appends cost a constant
    // each on average; a batch gets what it asks for, not the power of two
    // above it, which can take nearly twice the memory (and a collection
    // of R's vector heap on the way).
    const std::uint64_t wanted = used_ + n;
    const R_xlen_t target = wanted > static_cast<std::uint64_t>(2 * length)
                                ? static_cast<R_xlen_t>(wanted)
                                : 2 * length;
    // The old list stays in the anchor until the new one replaces it, so
    // everything it holds stays reachable throughout. The new one is
    // protected while the copy checks for interrupts, which may run R code.
    SEXP grown = Rf_protect(alloc_vector(VECSXP, target));
    for (R_xlen_t i = 0; i < static_cast<R_xlen_t>(used_); ++i) {
        if (interruptible && i % kPollSlots == kPollSlots - 1) check_interrupt();
        SET_VECTOR_ELT(grown, i, VECTOR_ELT(current, i));
    }
    SET_VECTOR_ELT(anchor_, slot_, grown);
    Rf_unprotect(1);
}

void RetentionList::truncate(std::uint64_t used) {
    SEXP current = list();
    for (std::uint64_t i = used; i < used_; ++i) {
        SET_VECTOR_ELT(current, static_cast<R_xlen_t>(i), R_NilValue);
    }
    used_ = used;
}

void RetentionList::replace(SEXP list, std::uint64_t used) {
    SET_VECTOR_ELT(anchor_, slot_, list);
    used_ = used;
}

}  // namespace corvelle
