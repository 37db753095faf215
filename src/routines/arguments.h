// Argument checks shared by the routines that take collections of keys and
// values. They run before a map changes, so a rejected call leaves it
// exactly as it was.
#ifndef CORVELLE_ROUTINES_ARGUMENTS_H
#define CORVELLE_ROUTINES_ARGUMENTS_H

#include "handle.h"
#include "host/barrier.h"
#include "host/r_api.h"
#include "keys/key_sources.h"
#include "keys/row_keys.h"
#include "map/map_keys.h"

namespace corvelle {

// A list argument as the routine reads it. An ordinary list is used as it
// is. An ALTREP list runs its class's methods (R code, which may fail) for
// its length and every element it gives; they run here, all at once,
// before any map is touched, and the routine reads a plain copy. The copy
// stays protected while the holder lives: holders are made at the start of
// a routine's body and go, in reverse order, at its end. Anything that is
// not an ALTREP list passes through unchanged.
class PlainList {
public:
    explicit PlainList(SEXP x);
    ~PlainList() {
        if (copied_) Rf_unprotect(1);
    }
    PlainList(const PlainList&) = delete;
    PlainList& operator=(const PlainList&) = delete;

    SEXP get() const noexcept { return list_; }

private:
    SEXP list_;
    bool copied_;
};

// What read() (R API calls on the argument x) gives. Routines read every
// argument this way, or through the holders and key sources here, before
// they mark a map in use. An ALTREP argument's methods are R code, which
// may fail: they run behind the barrier, so their error leaves as any
// other does. Reading an ordinary vector runs nothing.
template <typename Read>
auto read_argument(SEXP x, Read&& read) {
    if (!ALTREP(x)) return read();
    decltype(read()) value{};
    unwind_protect([&value, &read]() { value = read(); });
    return value;
}

// `what` must be a list; the message names the argument.
void require_list(SEXP x, const char* what);

// `keys` and `values` are lists, with at least one value for every key.
void require_key_value_lists(SEXP keys, SEXP values);
// `values` is a list with at least one value for each of `keys` keys.
void require_values_for_keys(R_xlen_t keys, SEXP values);

// `keys` is a list or a plain atomic vector (see is_plain_atomic()); the
// error names `keys` and says how to convert what was given.
void require_key_collection(SEXP keys);

// A single key is never a rows() object: that object stands for many keys,
// one per row, and only the bulk verbs read it so. Told by its type first,
// so other keys pay for one comparison.
inline void refuse_rows_as_key(SEXP key) {
    if (TYPEOF(key) == VECSXP && is_object(key) && is_row_collection(key)) {
        throw Error(ErrorKind::argument,
                    "a single key cannot be rows(), which stands for one key per row: use "
                    "row_key(df, i) for the key of row i, or a bulk verb (hashmap_mset(), "
                    "hashmap_mget(), hashmap_mhas(), hashmap_mdelete(), hashmap_count(), "
                    "hashset_madd(), hashset_mhas(), hashset_mremove()) for every row");
    }
}

// Calls f with the keys of a bulk call as a key source: RowKeys for the
// rows of a data frame (rows() in R), ListKeys for any other list,
// ElementKeys for a plain atomic vector, MapKeys for a map's handle (the
// keys of that map: what is not a live map is checked_map()'s error);
// anything else is
// require_key_collection()'s error.
template <typename F>
auto with_key_source(SEXP keys, F&& f) {
    if (is_row_collection(keys)) return f(RowKeys(keys));
    if (TYPEOF(keys) == VECSXP) return f(ListKeys(keys));
    if (TYPEOF(keys) == EXTPTRSXP) return f(MapKeys(checked_map(keys)));
    require_key_collection(keys);
    return f(ElementKeys(keys));
}

}  // namespace corvelle

#endif
