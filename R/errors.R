#' Errors Corvelle raises
#'
#' Every error Corvelle raises is a condition of class `corvelle_error`,
#' and of a subclass that says what kind of error it is, so that code can
#' catch one kind and let the others through:
#'
#' * `corvelle_error_argument`: an argument is not what the function takes
#'   (a value that is not a map, a set given to a `hashmap_*()` verb or a map
#'   to a `hashset_*()` verb, keys that are not a collection, a flag that is
#'   not `TRUE` or `FALSE`, lengths that do not match, a verb that does not
#'   apply to a map), or a required argument is missing.
#' * `corvelle_error_missing_key`: a key is not in the map, where the call
#'   asked for an error (`hashmap_get(m, key, error_if_missing = TRUE)`,
#'   `hashmap_pop()` without a default). These errors also have the class
#'   `corvelle_missing_key`, and carry the key in their `key` field.
#' * `corvelle_error_in_use`: the map is in the middle of an operation (R
#'   code run by a finalizer or an active binding during that operation used
#'   the same map); the map is left as the operation leaves it.
#' * `corvelle_error_unusable`: the map cannot be used at all: it has been
#'   freed, or it was read from a file or a connection that did not hold its
#'   entries.
#' * `corvelle_error_key_limit`: a key is beyond what a map can hold: nested
#'   so deep that `identical()` could not compare it on what is left of R's C
#'   stack.
#' * `corvelle_error_memory`: memory ran out inside the map.
#' * `corvelle_error_server`: the Redis server of a shared map (see
#'   [redis_hashmap()]) cannot be reached, or refused a call; the message
#'   names it, and so does the condition's `server` field.
#' * `corvelle_error_foreign_entry`: an entry of a shared map that another
#'   program wrote, which Corvelle cannot read; the message names the map.
#' * `corvelle_error_value_limit`: a value or key of a shared map beyond
#'   what Redis holds in one string (512 MB).
#' * `corvelle_error_internal`: a fault in Corvelle itself, not in the
#'   call; the message says so. Please report it.
#'
#' The `call` of the condition is the call of the Corvelle function you
#' called (such as `hashmap_get(m, key)` or `m[[key]]`), not of a function
#' inside the package; where R itself reaches the package, as when
#' `saveRDS(m, path, version = 2)` refuses a map, it is that call of R's. A
#' required argument left out is a
#' `corvelle_error_argument` in your call too, in every verb
#' (`argument "key" is missing, with no default`); the single-key verbs
#' show it as the default of each required argument (`key = required("key")`),
#' which costs a call that gives the argument nothing.
#' Errors that R raises while a map runs R code (an interrupt, R's own
#' memory or C stack limits, an error in a function you gave) reach you as
#' they are; a function you gave is called as the verb's docs show it
#' (`f(key, value)`), so that is the call its errors name.
#'
#' @name corvelle-errors
#' @aliases corvelle_error corvelle_error_argument corvelle_error_missing_key
#' @aliases corvelle_missing_key corvelle_error_in_use corvelle_error_unusable
#' @aliases corvelle_error_key_limit corvelle_error_memory corvelle_error_internal
#' @aliases corvelle_error_server corvelle_error_foreign_entry corvelle_error_value_limit
#' @examples
#' m <- hashmap(list("a"), list(1))
#' tryCatch(hashmap_get(m, "b", error_if_missing = TRUE),
#'          corvelle_error_missing_key = function(e) conditionCall(e))
#' tryCatch(hashmap_set(m, "a", 2, overwrite = NA),
#'          corvelle_error_argument = function(e) conditionMessage(e))
NULL

# Raises the package's error of `kind` (see above) with `message`; the C++
# side raises its errors through here too. Extra fields of the condition go
# in `...`; `class` adds classes between the kind's and corvelle_error.
signal_error <- function(kind, message, ..., class = NULL) {
  call <- user_call(sys.nframe() - 1L)
  stop(structure(
    class = c(paste0("corvelle_error_", kind), class, "corvelle_error", "error", "condition"),
    list(message = message, call = call, ...)
  ))
}

# Gives the package's warning of `kind`, with the classes
# corvelle_warning_<kind> and corvelle_warning and the user's call, as
# signal_error() gives errors; the C++ side warns through here too.
signal_warning <- function(kind, message) {
  call <- user_call(sys.nframe() - 1L)
  warning(structure(
    class = c(paste0("corvelle_warning_", kind), "corvelle_warning", "warning", "condition"),
    list(message = message, call = call)
  ))
}

# The call of the package's function the user called: walking out from
# frame `from`, the outermost of the package's frames before the first
# frame of other code. Frames of base R's functions (lapply(), do.call(),
# a generic dispatching) sit between the package's own frames and are
# walked through; a function the user gave the package (hashmap_each()'s
# `f`) is other code, so an error in a map it uses names the user's call
# there. With none of the package's frames on the way (R's serializer
# refusing a map in saveRDS(m, path, version = 2)), it is the call of
# the base R function (saveRDS(), serialize(), save()) that reached the
# package itself: the function the user called.
user_call <- function(from) {
  package <- environment(user_call)
  call <- NULL
  for (n in rev(seq_len(from))) {
    env <- environment(sys.function(n))
    if (is.null(env)) next
    top <- topenv(env)
    if (identical(top, package)) {
      call <- sys.call(n)
    } else if (!identical(top, baseenv()) && !identical(top, .BaseNamespaceEnv)) {
      if (!is.null(call)) break
    }
  }
  if (is.null(call)) return(library_call(from))
  as_generic_call(call)
}

library_call <- function(from) {
  if (from < 1L) return(NULL)
  env <- environment(sys.function(from))
  if (!is.null(env) && identical(topenv(env), .BaseNamespaceEnv)) sys.call(from) else NULL
}

# A method's call as the user wrote it: R names the method in the call of
# a method it dispatched to (`[[.corvelle_hashmap`(m, "a", 2)); the user
# wrote the generic (m[["a", 2]]).
as_generic_call <- function(call) {
  if (is.call(call) && is.symbol(call[[1L]])) {
    name <- as.character(call[[1L]])
    generic <- sub("[.]corvelle_hash(map|set)$", "", name)
    if (!identical(generic, name)) call[[1L]] <- as.name(generic)
  }
  call
}
