# Collections of keys or values, as the bulk verbs read them: a list holds
# one key per element, and so does an atomic vector (each element becomes a
# length-one vector with the vector's attributes, as as.list() gives).
as_element_list <- function(x, arg) {
  if (is.null(x)) {
    return(list())
  }
  # The rows of a data frame, one row key per row (the bulk verbs hand the
  # object itself to the native side: see as_bulk_keys()).
  if (inherits(x, "corvelle_rows")) return(row_key_list(x))
  if (is.list(x)) {
    return(as_plain_list(x))
  }
  if (is.atomic(x)) {
    return(as.list(x))
  }
  signal_error("argument", sprintf(
    "`%s` must be a list or an atomic vector (one key per element), not %s; use `m[[key]]` for a single key",
    arg, describe_type(x)
  ))
}

# The elements of a list-like object (data frame, classed list) as a plain
# list, without copying them.
as_plain_list <- function(x) {
  if (is.null(attributes(x))) x else `attributes<-`(x, NULL)
}

# The type of a value in the words error messages use: "a double vector",
# "a list", "NULL", "a hashmap". The one description: the native routines'
# messages call this function too (src/host/describe.cpp).
describe_type <- function(x) {
  if (is_hashmap(x)) return("a hashmap")
  if (is_hashset(x)) return("a hashset")
  if (inherits(x, "corvelle_rows")) return("the rows of a data frame")
  if (is.data.frame(x)) return("a data frame")
  if (is.factor(x)) return("a factor")
  switch(typeof(x),
    "NULL" = "NULL",
    logical = "a logical vector",
    integer = "an integer vector",
    double = "a double vector",
    complex = "a complex vector",
    character = "a character vector",
    raw = "a raw vector",
    list = "a list",
    closure = ,
    builtin = ,
    special = "a function",
    environment = "an environment",
    externalptr = "an external pointer",
    symbol = "a symbol",
    language = "a call",
    sprintf("an object of type '%s'", typeof(x))
  )
}

# Values aligned with `n` keys; a single value is recycled.
as_value_list <- function(values, n) {
  values <- if (is.null(values)) list(NULL) else as_element_list(values, "values")
  if (length(values) == n) {
    return(values)
  }
  if (length(values) == 1L) {
    return(rep(values, n))
  }
  signal_error("argument", sprintf(
    "`values` must have one element per key or a single element: %d keys, %d values",
    n, length(values)
  ))
}

# A value as an error message shows it: short values as themselves, others
# by their type and length.
describe_argument <- function(x) {
  if (is.null(x)) return("NULL")
  if (is.atomic(x) && length(x) == 1L && is.null(attributes(x))) return(describe_value(x))
  if (is.atomic(x) || is.list(x)) {
    return(sprintf("%s of length %s", describe_type(x), format(length(x), big.mark = ",")))
  }
  describe_type(x)
}
