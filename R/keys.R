# Collections of keys or values, as the bulk verbs read them: a list holds
# one key per element, and so does an atomic vector (each element becomes a
# length-one vector with the vector's attributes, as as.list() gives).
as_element_list <- function(x, arg) {
  if (is.null(x)) {
    return(list())
  }
  if (is.list(x)) {
    return(as_plain_list(x))
  }
  if (is.atomic(x)) {
    return(as.list(x))
  }
  stop(sprintf(
    "`%s` must be a list or an atomic vector (one key per element), not %s; use `m[[key]]` for a single key",
    arg, describe_type(x)
  ), call. = FALSE)
}

# The elements of a list-like object (data frame, classed list) as a plain
# list, without copying them.
as_plain_list <- function(x) {
  if (is.null(attributes(x))) x else `attributes<-`(x, NULL)
}

# The type of a value in the words error messages use (as the C++ side
# describes it too): "a double vector", "a list", "NULL".
describe_type <- function(x) {
  if (is_hashmap(x)) return("a hashmap")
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
  stop(sprintf(
    "`values` must have one element per key or a single element: %d keys, %d values",
    n, length(values)
  ), call. = FALSE)
}
