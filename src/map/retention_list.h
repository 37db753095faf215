// The table holds raw SEXP pointers, which R's garbage collector cannot
// see. Every key and value entering a map is therefore also stored in one of
// two R lists, kept in the slots of the handle's protected value (the
// anchor): reachable while the handle is, and released with it, without
// going through R's global list of preserved objects.
#ifndef CORVELLE_MAP_RETENTION_LIST_H
#define CORVELLE_MAP_RETENTION_LIST_H

#include "host/r_api.h"

#include <cstdint>

namespace corvelle {

constexpr R_xlen_t kRetentionInitialSlots = 16;

// Allocates the anchor: a list of two fresh retention lists. Unprotected.
SEXP new_anchor();

class RetentionList {
public:
    RetentionList(SEXP anchor, int slot, std::uint64_t used = 0)
        : anchor_(anchor), slot_(slot), used_(used) {}

    SEXP list() const { return VECTOR_ELT(anchor_, slot_); }
    std::uint64_t used() const { return used_; }

    // Stores x in the next slot, doubling the list first when it is full.
    // May raise an R allocation error; owns nothing that needs unwinding.
    void append(SEXP x);

    // A fresh list of 16 empty slots.
    void reset();

    // Takes `list`, whose first `used` slots are occupied, in place of the
    // current one. The caller keeps `list` protected until this returns.
    void replace(SEXP list, std::uint64_t used);

private:
    SEXP anchor_;
    int slot_;
    std::uint64_t used_;
};

}  // namespace corvelle

#endif
