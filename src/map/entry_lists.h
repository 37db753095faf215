// The map's entries copied into R lists, in iteration order: what a
// listing returns, what a save writes and what compaction keeps are the
// same walk of the table.
#ifndef CORVELLE_MAP_ENTRY_LISTS_H
#define CORVELLE_MAP_ENTRY_LISTS_H

#include "host/r_api.h"
#include "map/hashmap.h"

namespace corvelle {

// Stores the keys into `keys` and the values into `values` (either may be
// null, and is then left out), from slot 0 on, in one walk of the table;
// each list has at least map.size() slots. Storing an object in a list
// reads its header (R's write barrier), a cache miss per object: the
// objects a few entries ahead are fetched meanwhile. Allocates nothing and
// calls no R code.
inline void copy_entries(const Hashmap& map, SEXP keys, SEXP values) noexcept {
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

}  // namespace corvelle

#endif
