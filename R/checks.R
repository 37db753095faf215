# The checks the verbs make of their arguments before any routine runs.
#
# One family, three prefixes:
# * check_*() returns nothing, or signals; it names what it requires
#   (check_hashmap_arg(): a hashmap_*() verb's map argument);
# * as_*() returns the argument in the form the verb uses, or signals;
# * stop_*() always signals.
# Every message names the argument and says what it must be and what it
# is instead: "`m` must be a hashmap, not a double vector", the style the
# native check uses too. Checks that only one verb family makes sit beside
# those verbs (check_elements_arg() in R/hashset.R, check_count_step_arg()
# in R/verbs.R); the ones here serve many.

# A required argument the call left out, as the package's argument error:
# R's own error would name the package's helper that first used it.
stop_missing_argument <- function(arg) {
  signal_error("argument", sprintf("argument \"%s\" is missing, with no default", arg))
}

# The default of a required argument of the single-key verbs: the error
# for leaving it out, at no cost to a call that gives it (R makes a promise
# for a default only when the argument is missing).
required <- function(arg) stop_missing_argument(arg)

# Maps and sets are the same native table under two classes; each kind's
# verbs refuse the other, whose entries mean something else (a set's values
# are all TRUE, a map's keys are not elements).
stop_other_kind <- function(arg, expected) {
  signal_error("argument", if (expected == "hashmap") {
    sprintf(paste0("`%s` must be a hashmap, not a hashset: a set takes the hashset_*() verbs ",
                   "(hashset_add(), hashset_has(), hashset_remove(), ...)"), arg)
  } else {
    sprintf(paste0("`%s` must be a hashset, not a hashmap: a map takes the hashmap_*() verbs ",
                   "(hashmap_set(), hashmap_get(), hashmap_has(), ...)"), arg)
  })
}

# The map argument of a hashmap_*() verb: given, and not a set. Anything
# else that is not a map is refused by the native call, which tells what it
# is instead ("`m` must be a hashmap, not a double vector").
check_hashmap_arg <- function(m, arg = "m") {
  if (missing(m)) stop_missing_argument(arg)
  if (inherits(m, "corvelle_hashset")) stop_other_kind(arg, "hashmap")
}

# The set argument of a hashset_*() verb, the set algebra's `x` included:
# given, and a set.
check_hashset_arg <- function(s, arg = "s") {
  if (missing(s)) stop_missing_argument(arg)
  if (inherits(s, "corvelle_hashset")) return(invisible())
  if (inherits(s, "corvelle_hashmap")) stop_other_kind(arg, "hashset")
  signal_error("argument", sprintf("`%s` must be a hashset, not %s", arg, describe_type(s)))
}

# Fails, with the error every verb gives, unless `m` is a map that can be
# used now (a live pointer, not in use by an operation under way): asking a
# map for its size reads nothing else. For R code that reads the map
# after its own work, where check_hashmap_arg() leaves the rest to the
# native call.
check_usable_map <- function(m) {
  .Call(C_hashmap_size, m)
  invisible(m)
}

# The `df` argument of the rows verbs.
check_data_frame_arg <- function(df) {
  if (missing(df)) stop_missing_argument("df")
  if (!is.data.frame(df)) {
    signal_error("argument", sprintf(
      "`df` must be a data frame, not %s; a plain list or vector is already one key per element",
      describe_type(df)
    ))
  }
}

# A flag argument as a plain TRUE or FALSE. The native routines read a flag
# each in their own way (NA is "yes" to one and "no" to another), so the
# verbs accept nothing else.
as_flag <- function(x, arg) {
  if (is.logical(x) && length(x) == 1L && !is.na(x)) return(x[[1L]])
  signal_error("argument", sprintf("`%s` must be TRUE or FALSE, not %s", arg, describe_argument(x)))
}

# A function argument, as match.fun() takes one (a function, or the name of
# one found from the caller), with an error that names the argument.
as_function <- function(f, arg) {
  if (is.function(f)) return(f)
  if ((is.character(f) && length(f) == 1L && !is.na(f)) || is.symbol(f)) {
    found <- get0(as.character(f), envir = parent.frame(2L), mode = "function")
    if (!is.null(found)) return(found)
    signal_error("argument", sprintf("`%s` must be a function, and there is no function named %s",
                                     arg, encodeString(as.character(f), quote = "\"")))
  }
  signal_error("argument", sprintf("`%s` must be a function, not %s", arg, describe_argument(f)))
}
