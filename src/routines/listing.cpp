#include "handle.h"
#include "host/barrier.h"
#include "map/map_use.h"
#include "routines/entry_points.h"

namespace corvelle {
namespace routines {

namespace {

// Fills `keys` and/or `values` (either may be null) with the entries, in
// iteration order, in one walk of the table. Storing an object in a list
// reads its header (R's write barrier), a cache miss per object: the
// objects a few entries ahead are fetched meanwhile.
void fill_lists(const Hashmap& map, SEXP keys, SEXP values) {
    constexpr int kAhead = 8;
    auto fetch = [keys, values](const Hashmap::Table::value_type& entry) {
        if (keys != nullptr) __builtin_prefetch(entry.first.sexp);
        if (values != nullptr) __builtin_prefetch(entry.second);
    };
    const Hashmap::Table& table = map.entries();
    auto ahead = table.begin();
    for (int skip = 0; skip < kAhead && ahead != table.end(); ++skip, ++ahead) fetch(*ahead);
    R_xlen_t i = 0;
    for (const auto& entry : table) {
        if (ahead != table.end()) {
            fetch(*ahead);
            ++ahead;
        }
        if (keys != nullptr) SET_VECTOR_ELT(keys, i, entry.first.sexp);
        if (values != nullptr) SET_VECTOR_ELT(values, i, entry.second);
        ++i;
    }
}

R_xlen_t entry_count(const Hashmap& map) { return static_cast<R_xlen_t>(map.size()); }

}  // namespace

SEXP hashmap_getkeys(SEXP handle) {
    MapUse use(checked_map(handle));
    SEXP keys = Rf_protect(alloc_vector(VECSXP, entry_count(use.map())));
    fill_lists(use.map(), keys, nullptr);
    Rf_unprotect(1);
    return keys;
}

SEXP hashmap_getvals(SEXP handle) {
    MapUse use(checked_map(handle));
    SEXP values = Rf_protect(alloc_vector(VECSXP, entry_count(use.map())));
    fill_lists(use.map(), nullptr, values);
    Rf_unprotect(1);
    return values;
}

SEXP hashmap_tolist(SEXP handle) {
    MapUse use(checked_map(handle));
    SEXP result = Rf_protect(alloc_vector(VECSXP, 2));
    SEXP keys = alloc_vector(VECSXP, entry_count(use.map()));
    SET_VECTOR_ELT(result, 0, keys);
    SEXP values = alloc_vector(VECSXP, entry_count(use.map()));
    SET_VECTOR_ELT(result, 1, values);
    fill_lists(use.map(), keys, values);
    unwind_protect([result]() {
        SEXP names = Rf_protect(Rf_allocVector(STRSXP, 2));
        SET_STRING_ELT(names, 0, Rf_mkChar("keys"));
        SET_STRING_ELT(names, 1, Rf_mkChar("values"));
        Rf_setAttrib(result, R_NamesSymbol, names);
        Rf_unprotect(1);
    });
    Rf_unprotect(1);
    return result;
}

}  // namespace routines
}  // namespace corvelle
