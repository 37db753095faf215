#include "host/barrier.h"

namespace corvelle {

namespace {
SEXP shared_token = nullptr;
}  // namespace

namespace {
const char* kind_name(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::argument:
        return "argument";
    case ErrorKind::in_use:
        return "in_use";
    case ErrorKind::unusable:
        return "unusable";
    case ErrorKind::key_limit:
        return "key_limit";
    case ErrorKind::memory:
        return "memory";
    case ErrorKind::internal:
        break;
    }
    return "internal";
}

// Calls the package's R function `signaller` (signal_error() or
// signal_warning()) with a condition's kind and message: the condition is
// made in R, where the user's call is found by walking the frames.
void signal_in_r(const char* signaller, const char* kind, const char* message) {
    SEXP kind_arg = PROTECT(Rf_mkString(kind));
    SEXP message_arg = PROTECT(Rf_mkString(message));
    SEXP package = PROTECT(Rf_mkString("Corvelle"));
    SEXP ns = PROTECT(R_FindNamespace(package));
    SEXP call = PROTECT(Rf_lang3(Rf_install(signaller), kind_arg, message_arg));
    Rf_eval(call, ns);
    UNPROTECT(5);
}
}  // namespace

void raise_r_error(ErrorKind kind, const char* message) {
    // Only the error path pays for making the condition in R.
    signal_in_r("signal_error", kind_name(kind), message);
    // signal_error() never returns; if it ever did, the error still stands.
    Rf_errorcall(R_NilValue, "%s", message);
}

void init_unwind_token() {
    if (shared_token != nullptr) return;
    shared_token = R_MakeUnwindCont();
    R_PreserveObject(shared_token);
}

SEXP unwind_token() { return shared_token; }

SEXP alloc_vector(SEXPTYPE type, R_xlen_t n) {
    return unwind_protect([type, n]() { return Rf_allocVector(type, n); });
}

void warn(const char* message) {
    unwind_protect([message]() { Rf_warning("%s", message); });
}

void warn_classed(const char* kind, const char* message) {
    unwind_protect([kind, message]() { signal_in_r("signal_warning", kind, message); });
}

void check_interrupt() {
    unwind_protect([]() { R_CheckUserInterrupt(); });
}

void check_interrupt_now() {
    // R skips five checks before it looks at the clock.
    constexpr int kChecksToTheClock = 6;
    unwind_protect([]() {
        for (int i = 0; i < kChecksToTheClock; ++i) R_CheckUserInterrupt();
    });
}

namespace detail {
void unwind_cleanup_entry(void* jump_buffer, Rboolean jump) {
    if (jump) std::longjmp(*static_cast<std::jmp_buf*>(jump_buffer), 1);
}
}  // namespace detail

}  // namespace corvelle
