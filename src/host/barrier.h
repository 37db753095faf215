// The boundary between R's error model (longjmp) and C++'s (exceptions).
//
// Every .Call routine runs its body through `guarded`. Inside, failures are
// C++ exceptions, so destructors run as they unwind; `guarded` catches them
// all and only after its catch blocks have finished raises the R error, so
// the longjmp crosses no frame that still owns anything.
//
// R API calls that may raise an R error while C++ objects owning memory are
// alive go through `unwind_protect`, which turns the R error into an
// `RUnwind` exception; `guarded` resumes R's unwinding once the C++ frames
// are gone.
#ifndef CORVELLE_HOST_BARRIER_H
#define CORVELLE_HOST_BARRIER_H

#include "host/r_api.h"

#include <csetjmp>
#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <string>
#include <utility>

namespace corvelle {

// Carries an R unwind continuation through C++ frames.
struct RUnwind {
    SEXP token;
};

// A failure the package reports itself, with a message for R users.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

[[noreturn]] void raise_r_error(const char* message);

namespace detail {
template <typename F>
SEXP unwind_body(void* data) {
    return (*static_cast<F*>(data))();
}
// Called by R after an R error left `unwind_body`; jumps back into
// `unwind_protect` instead of letting R carry on unwinding.
void unwind_cleanup_entry(void* jump_buffer, Rboolean jump);
}  // namespace detail

// Runs `f` (which returns SEXP and may call R). An R error inside `f`
// becomes an RUnwind exception thrown from here, with R's own frames
// already left behind. `f` must own nothing that needs a destructor.
template <typename F>
SEXP unwind_protect(F&& f) {
    SEXP token = Rf_protect(R_MakeUnwindCont());
    std::jmp_buf jump_buffer;
    if (setjmp(jump_buffer)) {
        // The token stays on the protection stack: R resets that stack when
        // the unwinding resumes.
        throw RUnwind{token};
    }
    SEXP result = R_UnwindProtect(detail::unwind_body<typename std::remove_reference<F>::type>,
                                  static_cast<void*>(&f), detail::unwind_cleanup_entry,
                                  static_cast<void*>(&jump_buffer), token);
    Rf_unprotect(1);
    return result;
}

template <typename F>
SEXP guarded(F&& body) noexcept {
    SEXP token = nullptr;
    std::string message;
    try {
        return body();
    } catch (const RUnwind& unwind) {
        token = unwind.token;
    } catch (const std::bad_alloc&) {
        message = "Corvelle: out of memory";
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "Corvelle: unexpected internal failure";
    }
    if (token != nullptr) R_ContinueUnwind(token);
    // Copy the message to a stack buffer so no std::string is alive when
    // R's error handling jumps out of this frame.
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, "%s", message.c_str());
    message.clear();
    message.shrink_to_fit();
    raise_r_error(buffer);
}

}  // namespace corvelle

#endif
