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

// The length doubling from 16 slots reaches first that holds n.
R_xlen_t retention_length_for(std::uint64_t n);

// Allocates the anchor: a list of two fresh retention lists, each with room
// for `entries`, followed by `extra_slots` slots (R NULL) for what else the
// map's owner keeps alive with them. Unprotected; raises R errors as R's
// allocator does.
SEXP new_anchor(std::uint64_t entries = 0, R_xlen_t extra_slots = 0);

class RetentionList {
public:
    RetentionList(SEXP anchor, int slot, std::uint64_t used = 0)
        : anchor_(anchor), slot_(slot), used_(used) {}

    SEXP list() const { return VECTOR_ELT(anchor_, slot_); }
    SEXP anchor() const { return anchor_; }
    std::uint64_t used() const { return used_; }

    // Makes room for n more slots at once, so the appends that follow
    // allocate nothing: the list doubles, or grows to just the slots
    // asked for when that is more. An allocation failure is an RUnwind exception; so
    // is a user interrupt while the slots are copied into the new list,
    // when `interruptible` (the list is then as it was).
    void reserve_more(std::uint64_t n, bool interruptible = false);

    // Stores x in the next slot, doubling the list first when it is full
    // (an allocation failure is an RUnwind exception).
    void append(SEXP x) {
        if (used_ >= static_cast<std::uint64_t>(XLENGTH(list()))) reserve_more(1);
        SET_VECTOR_ELT(list(), static_cast<R_xlen_t>(used_), x);
        ++used_;
    }

    // Takes the next n slots (room made beforehand, see reserve_more),
    // which fill(list, first slot) writes. If fill fails, the slots are
    // emptied again and the failure passes on.
    template <typename Fill>
    void append_filled(std::uint64_t n, Fill&& fill) {
        const std::uint64_t before = used_;
        used_ += n;
        try {
            fill(list(), static_cast<R_xlen_t>(before));
        } catch (...) {
            truncate(before);
            throw;
        }
    }

    // Gives up the slots from `used` on (filled since the count was
    // `used`), emptying them so they keep nothing alive.
    void truncate(std::uint64_t used);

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
