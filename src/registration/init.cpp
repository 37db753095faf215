#include "handle.h"
#include "host/barrier.h"
#include "keys/key_writer.h"
#include "lifecycle.h"
#include "persistence.h"
#include "routines/entry_points.h"

namespace {

// The argument count a routine is registered with, which the compiler
// checks against its body's parameters.
template <auto Body, int Count>
constexpr int registered_arity() {
    static_assert(corvelle::Routine<Body>::arity == Count,
                  "a routine is registered with another argument count than its body takes");
    return Count;
}

// One routine a line, as R lists them: its name, its entry point (the body
// behind the barrier, see entry_points.h) and its argument count.
// clang-format off
#define CORVELLE_ROUTINE(name, n)                                                         \
    {"C_" #name, reinterpret_cast<DL_FUNC>(&corvelle::Routine<&corvelle::routines::name>::call), \
     registered_arity<&corvelle::routines::name, n>()}

const R_CallMethodDef call_routines[] = {
    CORVELLE_ROUTINE(hashmap_set, 4),
    CORVELLE_ROUTINE(hashmap_init, 0),
    CORVELLE_ROUTINE(hashmap_get, 2),
    CORVELLE_ROUTINE(hashmap_remove, 2),
    CORVELLE_ROUTINE(hashmap_getkeys, 1),
    CORVELLE_ROUTINE(hashmap_getvals, 1),
    CORVELLE_ROUTINE(hashmap_clear, 1),
    CORVELLE_ROUTINE(hashmap_size, 1),
    CORVELLE_ROUTINE(hashmap_contains, 2),
    CORVELLE_ROUTINE(hashmap_contains_range, 2),
    CORVELLE_ROUTINE(hashmap_get_range, 2),
    CORVELLE_ROUTINE(hashmap_set_range, 4),
    CORVELLE_ROUTINE(hashmap_remove_range, 2),
    CORVELLE_ROUTINE(hashmap_tolist, 1),
    CORVELLE_ROUTINE(hashmap_invert, 2),
    CORVELLE_ROUTINE(hashmap_clone, 1),
    CORVELLE_ROUTINE(hashmap_fromlist, 2),
    {nullptr, nullptr, 0}};

#undef CORVELLE_ROUTINE
// clang-format on

}  // namespace

const char* corvelle::registered_routine_name(DL_FUNC entry) noexcept {
    for (const R_CallMethodDef* def = call_routines; def->name != nullptr; ++def) {
        if (def->fun == entry) return def->name;
    }
    return nullptr;
}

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
    corvelle::init_handle_symbols();
    corvelle::set_pointer_address_reader(corvelle::pointer_identity);
    corvelle::register_carrier_methods(corvelle::make_carrier_class(dll));
}
