#include "host/describe.h"

namespace corvelle {

std::string describe_type(SEXP x) {
    switch (TYPEOF(x)) {
    case NILSXP:
        return "NULL";
    case LGLSXP:
        return "a logical vector";
    case INTSXP:
        return Rf_inherits(x, "factor") ? "a factor" : "an integer vector";
    case REALSXP:
        return "a double vector";
    case CPLXSXP:
        return "a complex vector";
    case STRSXP:
        return "a character vector";
    case RAWSXP:
        return "a raw vector";
    case VECSXP:
        return Rf_inherits(x, "data.frame") ? "a data frame" : "a list";
    case CLOSXP:
    case BUILTINSXP:
    case SPECIALSXP:
        return "a function";
    case ENVSXP:
        return "an environment";
    case EXTPTRSXP:
        return "an external pointer";
    case SYMSXP:
        return "a symbol";
    case LANGSXP:
        return "a call";
    default:
        return std::string("an object of type '") + Rf_type2char(TYPEOF(x)) + "'";
    }
}

}  // namespace corvelle
