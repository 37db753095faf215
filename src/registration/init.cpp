#include "handle.h"
#include "host/barrier.h"
#include "keys/key_writer.h"
#include "lifecycle.h"
#include "persistence.h"
#include "routines/entry_points.h"

namespace {

// One routine a line, as R lists them.
// clang-format off
#define CORVELLE_ROUTINE(name, n) {#name, reinterpret_cast<DL_FUNC>(&name), n}

const R_CallMethodDef call_routines[] = {
    CORVELLE_ROUTINE(C_hashmap_set, 4),
    CORVELLE_ROUTINE(C_hashmap_init, 0),
    CORVELLE_ROUTINE(C_hashmap_get, 2),
    CORVELLE_ROUTINE(C_hashmap_remove, 2),
    CORVELLE_ROUTINE(C_hashmap_getkeys, 1),
    CORVELLE_ROUTINE(C_hashmap_getvals, 1),
    CORVELLE_ROUTINE(C_hashmap_clear, 1),
    CORVELLE_ROUTINE(C_hashmap_size, 1),
    CORVELLE_ROUTINE(C_hashmap_contains, 2),
    CORVELLE_ROUTINE(C_hashmap_contains_range, 2),
    CORVELLE_ROUTINE(C_hashmap_get_range, 2),
    CORVELLE_ROUTINE(C_hashmap_set_range, 4),
    CORVELLE_ROUTINE(C_hashmap_remove_range, 2),
    CORVELLE_ROUTINE(C_hashmap_tolist, 1),
    CORVELLE_ROUTINE(C_hashmap_invert, 2),
    CORVELLE_ROUTINE(C_hashmap_clone, 1),
    CORVELLE_ROUTINE(C_hashmap_fromlist, 2),
    {nullptr, nullptr, 0}};

#undef CORVELLE_ROUTINE
// clang-format on

}  // namespace

// Everything the library sets up once, before any routine runs: symbols
// installed now so that neither an error path nor a finalizer allocates, the
// handle hasher that the key writer calls (keys know nothing of handles),
// and the carrier class with its methods.
extern "C" attribute_visible void R_init_Corvelle(DllInfo* dll) {
    R_registerRoutines(dll, nullptr, call_routines, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
    corvelle::init_unwind_token();
    corvelle::init_key_writer_symbols();
    corvelle::init_lifecycle_symbols();
    corvelle::set_pointer_address_reader(corvelle::pointer_identity);
    corvelle::register_carrier_methods(corvelle::make_carrier_class(dll));
}
