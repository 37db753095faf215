// How error messages name the type of an R value: "a double vector",
// "a list", "NULL". The R code describes values in the same words.
#ifndef CORVELLE_HOST_DESCRIBE_H
#define CORVELLE_HOST_DESCRIBE_H

#include "host/r_api.h"

#include <string>

namespace corvelle {

std::string describe_type(SEXP x);

}  // namespace corvelle

#endif
