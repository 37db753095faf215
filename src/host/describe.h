// How error messages name the type of an R value: "a double vector",
// "a list", "NULL", "a hashmap", in the words of the package's R function
// describe_type(), which this calls (an R error there arrives as an
// RUnwind exception). For error paths only.
#ifndef CORVELLE_HOST_DESCRIBE_H
#define CORVELLE_HOST_DESCRIBE_H

#include "host/r_api.h"

#include <string>

namespace corvelle {

std::string describe_type(SEXP x);

}  // namespace corvelle

#endif
