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

namespace corvelle {

bool is_shared_map(SEXP x) noexcept { return is_object(x) && Rf_inherits(x, "corvelle_shared_map"); }

// Evaluated with no C++ object alive in this frame, so R's errors and
// unwinding pass through it as through any R function.
SEXP run_shared_map_routine(DL_FUNC entry, SEXP first, std::initializer_list<SEXP> rest) {
    const char* name = "";
    for (const R_CallMethodDef* r = call_routines; r->name != nullptr; ++r) {
        if (r->fun == entry) name = r->name;
    }
    static SEXP namespace_env = nullptr;
    if (namespace_env == nullptr) {
        SEXP spec = Rf_protect(Rf_mkString("Corvelle"));
        namespace_env = R_FindNamespace(spec);
        R_PreserveObject(namespace_env);
        Rf_unprotect(1);
    }
    SEXP args = Rf_protect(Rf_allocVector(VECSXP, static_cast<R_xlen_t>(rest.size()) + 1));
    SET_VECTOR_ELT(args, 0, first);
    R_xlen_t i = 1;
    for (SEXP arg : rest) SET_VECTOR_ELT(args, i++, arg);
    SEXP routine = Rf_protect(Rf_mkString(name));
    SEXP call = Rf_protect(Rf_lang3(Rf_install("shared_map_routine"), routine, args));
    SEXP result = Rf_eval(call, namespace_env);
    Rf_unprotect(3);
    return result;
}

}  // namespace corvelle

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
