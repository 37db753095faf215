// The .Call routines. Each is a plain C++ function, reached from R only
// through Routine<&function>::call, the entry point the routine table
// registers: it runs the function behind guarded(), so no routine body can
// be registered without the barrier, and a body is free to throw. The
// library is built with hidden visibility and exports none of these; R
// finds them through the registration alone.
#ifndef CORVELLE_ROUTINES_ENTRY_POINTS_H
#define CORVELLE_ROUTINES_ENTRY_POINTS_H

#include "host/barrier.h"
#include "host/r_api.h"

namespace corvelle {

template <auto Body>
struct Routine;

// A map kept outside this process (class corvelle_shared_map) is served by
// R code: when a routine refuses its arguments and the first is such a map,
// the package's R function shared_map_routine(routine, args) answers the
// call instead, given the name the routine table registers for the entry
// point and the routine's arguments as a list. Only a refused call gets
// here, so a local map pays nothing for it; no C++ frame that owns anything
// is alive when the R code runs (see guarded()).
SEXP call_shared_map(DL_FUNC entry, SEXP first, const SEXP* args, int count);

// A body taking SEXP arguments and returning SEXP, or nothing for R's NULL.
template <typename Result, typename... Args, Result (*Body)(Args...)>
struct Routine<Body> {
    static constexpr int arity = static_cast<int>(sizeof...(Args));
    static SEXP call(Args... args) noexcept {
        return guarded([&]() -> decltype(auto) { return Body(args...); },
                       [&]() -> SEXP {
                           if constexpr (arity == 0) {
                               return nullptr;
                           } else {
                               const SEXP list[] = {args...};
                               return call_shared_map(reinterpret_cast<DL_FUNC>(&call), list[0],
                                                      list, arity);
                           }
                       });
    }
};

// The name the routine table gives an entry point, or nullptr.
const char* registered_routine_name(DL_FUNC entry) noexcept;

namespace routines {

SEXP hashmap_init();
void hashmap_set(SEXP handle, SEXP key, SEXP value, SEXP replace);
SEXP hashmap_get(SEXP handle, SEXP key);
SEXP hashmap_contains(SEXP handle, SEXP key);
SEXP hashmap_remove(SEXP handle, SEXP key);
SEXP hashmap_size(SEXP handle);

void hashmap_set_range(SEXP handle, SEXP keys, SEXP values, SEXP replace);
SEXP hashmap_get_range(SEXP handle, SEXP keys);
SEXP hashmap_contains_range(SEXP handle, SEXP keys);
void hashmap_remove_range(SEXP handle, SEXP keys);
void hashmap_clear(SEXP handle);
void hashmap_fromlist(SEXP handle, SEXP pairs);

SEXP hashmap_getkeys(SEXP handle);
SEXP hashmap_getvals(SEXP handle);
SEXP hashmap_tolist(SEXP handle);

SEXP hashmap_clone(SEXP handle);
SEXP hashmap_invert(SEXP handle, SEXP duplicates);

}  // namespace routines
}  // namespace corvelle

extern "C" attribute_visible void R_init_Corvelle(DllInfo* dll);

#endif
