// The boundary between R's error model (longjmp) and C++'s (exceptions).
//
// Every .Call routine runs its body through `guarded`. Inside, failures are
// C++ exceptions, so destructors run as they unwind; `guarded` catches them
// all and only after its catch blocks have finished raises the R error, so
// the longjmp crosses no frame that still owns anything.
//
// R API calls that may raise an R error (an allocation, an interrupt check)
// while C++ objects own something go through `unwind_protect`, which turns
// the R error into an `RUnwind` exception; `guarded` resumes R's unwinding
// once the C++ frames are gone.
#ifndef CORVELLE_HOST_BARRIER_H
#define CORVELLE_HOST_BARRIER_H

#include "host/r_api.h"

#include <csetjmp>
#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace corvelle {

// Carries an R unwind continuation through C++ frames.
struct RUnwind {
    SEXP token;
};

// What went wrong, as R code tells failures apart: each kind is a class of
// the R condition (corvelle_error_<kind>, see R/errors.R).
enum class ErrorKind { argument, in_use, unusable, key_limit, memory, internal };

// A failure the package reports itself, with a message for R users.
// Every failure names its kind: there is no constructor without one, so a
// new throw cannot fall back on a class the caller did not mean.
class Error : public std::runtime_error {
public:
    Error(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    ErrorKind kind() const noexcept { return kind_; }

private:
    ErrorKind kind_;
};

// Raises the R error of that kind through the package's R function
// signal_error(), which gives it its classes and the user's call. Jumps:
// no C++ object that owns anything may be alive below the caller.
[[noreturn]] void raise_r_error(ErrorKind kind, const char* message);

// Creates the continuation token every unwind_protect() shares; called once
// at load time, so protecting a call allocates nothing. Only one protected
// call runs at a time, and R empties the token when the unwinding resumes.
void init_unwind_token();
SEXP unwind_token();

namespace detail {
// A body that returns nothing gives R its NULL, which R keeps as the
// result it hands back: no allocation either way.
template <typename F>
SEXP unwind_body(void* data) {
    F& f = *static_cast<F*>(data);
    if constexpr (std::is_void<decltype(f())>::value) {
        f();
        return R_NilValue;
    } else {
        return f();
    }
}
// Called by R after an R error left `unwind_body`; jumps back into
// `unwind_protect` instead of letting R carry on unwinding.
void unwind_cleanup_entry(void* jump_buffer, Rboolean jump);
}  // namespace detail

// Runs `f` (which returns SEXP or nothing, and may call R), returning what
// it returns. An R error inside `f` becomes an RUnwind exception thrown
// from here, with R's own frames already left behind. `f` must own nothing
// that needs a destructor, and must not itself call unwind_protect().
template <typename F>
auto unwind_protect(F&& f) {
    SEXP token = unwind_token();
    std::jmp_buf jump_buffer;
    if (setjmp(jump_buffer)) throw RUnwind{token};
    SEXP result = R_UnwindProtect(detail::unwind_body<typename std::remove_reference<F>::type>,
                                  static_cast<void*>(&f), detail::unwind_cleanup_entry,
                                  static_cast<void*>(&jump_buffer), token);
    // R keeps the result in the token, which would keep it alive until the
    // next protected call.
    SETCAR(token, R_NilValue);
    if constexpr (std::is_void<decltype(f())>::value) {
        static_cast<void>(result);
    } else {
        return result;
    }
}

// Runs `f` (which returns nothing and may call R) and says whether it
// finished: an R error inside it is caught before any handler of the
// caller's sees it, for calls whose failure the caller can live with. Any
// other jump out (an interrupt while R runs the catching code) still
// leaves as an RUnwind. `f` must own nothing that needs a destructor.
template <typename F>
bool finishes_without_r_error(F f) {
    bool failed = false;
    unwind_protect([&f, &failed]() {
        R_tryCatchError(
            [](void* body) {
                (*static_cast<F*>(body))();
                return R_NilValue;
            },
            &f,
            [](SEXP, void* flag) {
                *static_cast<bool*>(flag) = true;
                return R_NilValue;
            },
            &failed);
    });
    return !failed;
}

// R calls that may raise an R error, for use where C++ owners are live.
// The new vector is unprotected.
SEXP alloc_vector(SEXPTYPE type, R_xlen_t n);
// Gives R the warning `message` (printed as it is). Under options(warn = 2)
// R turns a warning into an error, which arrives here as an RUnwind; a
// warning a handler turns into a jump (tryCatch(warning = )) the same.
void warn(const char* message);
// The same, as the package's warning of class corvelle_warning_<kind>
// made by signal_warning() in R (R/errors.R), which names the user's call.
void warn_classed(const char* kind, const char* message);
// Acts on a pending user interrupt (Ctrl-C) or an elapsed setTimeLimit().
void check_interrupt();
// The same, acting on a time limit already passed too. R looks at the
// clock only at every sixth check, and then only 50 ms after it last
// looked (R 4.2's sysutils.c): one check after a long step that checks for
// nothing (an allocation that made R collect) would most likely miss the
// limit. Costs a few checks' time; for the ends of such steps.
void check_interrupt_now();
// Long calls check for a user interrupt every this many keys.
constexpr R_xlen_t kPollKeys = 4096;

// Runs a routine's body (which returns SEXP, or nothing for R's NULL) and
// turns whatever it throws into an R error, raised once the C++ frames are
// gone. When the body refused an argument (an Error of kind argument),
// `refused()` runs first, also with no C++ frame left that owns anything:
// a result other than nullptr is the routine's result in place of the
// error. It may run R code, which may jump.
template <typename F, typename Refused>
SEXP guarded(F&& body, Refused&& refused) noexcept {
    SEXP token = nullptr;
    // A fixed buffer: nothing that owns memory is alive when the R error
    // jumps out of this frame.
    char message[1024];
    message[0] = '\0';
    ErrorKind kind = ErrorKind::internal;
    try {
        if constexpr (std::is_void<decltype(body())>::value) {
            body();
            return R_NilValue;
        } else {
            return body();
        }
    } catch (const RUnwind& unwind) {
        token = unwind.token;
    } catch (const Error& e) {
        kind = e.kind();
        std::snprintf(message, sizeof message, "%s", e.what());
    } catch (const std::bad_alloc&) {
        kind = ErrorKind::memory;
        std::snprintf(message, sizeof message, "%s", "out of memory");
    } catch (const std::exception& e) {
        // Anything else thrown is a fault of ours (a broken invariant, a
        // misused library call), not of the caller's arguments.
        std::snprintf(
            message, sizeof message,
            "internal error in Corvelle (this is a bug in Corvelle; please report it): %s",
            e.what());
    } catch (...) {
        std::snprintf(message, sizeof message, "%s",
                      "internal error in Corvelle (this is a bug in Corvelle; please report it): "
                      "unexpected internal failure");
    }
    if (token != nullptr) R_ContinueUnwind(token);
    if (kind == ErrorKind::argument) {
        if (SEXP result = refused()) return result;
    }
    raise_r_error(kind, message);
}

template <typename F>
SEXP guarded(F&& body) noexcept {
    return guarded(std::forward<F>(body), []() -> SEXP { return nullptr; });
}

}  // namespace corvelle

#endif
