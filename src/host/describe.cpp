#include "host/describe.h"

#include "host/barrier.h"

namespace corvelle {

// R's describe_type() (R/keys.R) is the one description: it knows the
// package's own classes, and the R verbs' messages use it too. Only error
// messages call this, so a call into R costs nothing that matters; the
// value is quoted so that a symbol or a call is described, not evaluated.
std::string describe_type(SEXP x) {
    SEXP words = unwind_protect([x]() {
        SEXP package = Rf_protect(Rf_mkString("Corvelle"));
        SEXP ns = Rf_protect(R_FindNamespace(package));
        SEXP quoted = Rf_protect(Rf_lang2(Rf_install("quote"), x));
        SEXP call = Rf_protect(Rf_lang2(Rf_install("describe_type"), quoted));
        SEXP result = Rf_eval(call, ns);
        Rf_unprotect(4);
        return result;
    });
    Rf_protect(words);
    const bool one_string =
        TYPEOF(words) == STRSXP && XLENGTH(words) == 1 && STRING_ELT(words, 0) != NA_STRING;
    std::string description = one_string ? R_CHAR(STRING_ELT(words, 0)) : "a value";
    Rf_unprotect(1);
    return description;
}

}  // namespace corvelle
