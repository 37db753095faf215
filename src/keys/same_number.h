// Numbers as identical() compares them (flags 0): for the key sources that
// decide a comparison from the elements themselves, and for the writers and
// hashes that fold a number to the one form all its equals share.
#ifndef CORVELLE_KEYS_SAME_NUMBER_H
#define CORVELLE_KEYS_SAME_NUMBER_H

#include "host/r_api.h"

#include <cmath>

namespace corvelle {

// With ==, so 0 meets -0, except that NA meets only NA, and any other NaN
// any other NaN.
inline bool same_double(double a, double b) {
    if (a == b) return true;
    if (!std::isnan(a) || !std::isnan(b)) return false;
    return (R_IsNA(a) != 0) == (R_IsNA(b) != 0);
}

// Numbers compare with == in identical(), so -0 meets 0, and NaNs meet by
// kind (NA or not), whatever their payload and sign: R's own hashing of
// doubles (unique.c) folds them the same way.
inline bool needs_folding(double v) { return v == 0 || std::isnan(v); }
inline double folded(double v) {
    if (v == 0) return 0.0;
    if (std::isnan(v)) return R_IsNA(v) ? NA_REAL : R_NaN;
    return v;
}

// Elements as identical() compares two plain scalars of their type.
inline bool same_value(int a, int b) { return a == b; }
inline bool same_value(Rbyte a, Rbyte b) { return a == b; }
inline bool same_value(double a, double b) { return same_double(a, b); }
inline bool same_value(Rcomplex a, Rcomplex b) {
    return same_double(a.r, b.r) && same_double(a.i, b.i);
}

}  // namespace corvelle

#endif
