// Numbers as identical() compares them (flags 0), for the key sources that
// decide a comparison from the elements themselves.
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

// Elements as identical() compares two plain scalars of their type.
inline bool same_value(int a, int b) { return a == b; }
inline bool same_value(Rbyte a, Rbyte b) { return a == b; }
inline bool same_value(double a, double b) { return same_double(a, b); }
inline bool same_value(Rcomplex a, Rcomplex b) {
    return same_double(a.r, b.r) && same_double(a.i, b.i);
}

}  // namespace corvelle

#endif
