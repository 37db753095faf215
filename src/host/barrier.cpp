#include "host/barrier.h"

namespace corvelle {

void raise_r_error(const char* message) {
    Rf_errorcall(R_NilValue, "%s", message);
}

namespace detail {
void unwind_cleanup_entry(void* jump_buffer, Rboolean jump) {
    if (jump) std::longjmp(*static_cast<std::jmp_buf*>(jump_buffer), 1);
}
}  // namespace detail

}  // namespace corvelle
