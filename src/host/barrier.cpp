#include "host/barrier.h"

namespace corvelle {

namespace {
SEXP shared_token = nullptr;
}  // namespace

void raise_r_error(const char* message) { Rf_errorcall(R_NilValue, "%s", message); }

void init_unwind_token() {
    if (shared_token != nullptr) return;
    shared_token = R_MakeUnwindCont();
    R_PreserveObject(shared_token);
}

SEXP unwind_token() { return shared_token; }

SEXP alloc_vector(SEXPTYPE type, R_xlen_t n) {
    return unwind_protect([type, n]() { return Rf_allocVector(type, n); });
}

void check_interrupt() {
    unwind_protect([]() { R_CheckUserInterrupt(); });
}

namespace detail {
void unwind_cleanup_entry(void* jump_buffer, Rboolean jump) {
    if (jump) std::longjmp(*static_cast<std::jmp_buf*>(jump_buffer), 1);
}
}  // namespace detail

}  // namespace corvelle
