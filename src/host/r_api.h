// The one place the package includes R's headers. Every other file includes
// this header, so the remapping choice and the small additions below apply
// everywhere alike.
#ifndef CORVELLE_HOST_R_API_H
#define CORVELLE_HOST_R_API_H

#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif

#include <R.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>
#include <Rinternals.h>

#include "host/r_compat.h"

namespace corvelle {

// The tag symbol's name of every map handle.
constexpr const char* kMapHandleTag = "Corvelle_hashmap";

// R 4.2 neither declares nor exports R_isTRUE; newer R versions do. This is
// its meaning under a name that cannot collide with theirs: true only for a
// logical vector of length one holding TRUE.
inline bool is_true_scalar(SEXP x) {
    return TYPEOF(x) == LGLSXP && XLENGTH(x) == 1 && LOGICAL(x)[0] == TRUE;
}

}  // namespace corvelle

#endif
