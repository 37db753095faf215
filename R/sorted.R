# The order of a map's keys when a listing is asked to sort them. Keys sort
# when every one is a single value of one type (strings, numbers or
# logicals) with no attributes: then they are one vector, and R's radix
# order sorts strings by their bytes in UTF-8 (the C locale's order), the
# same on every machine and in every locale. NA comes last.
key_order <- function(keys) {
  flat <- unlist(keys, use.names = FALSE)
  # unlist() flattens nested keys and coerces mixed ones: the keys were
  # plain scalars of one type exactly when splitting the vector gives them
  # back.
  sortable <- length(flat) == length(keys) && is.null(attributes(flat)) &&
    typeof(flat) %in% c("logical", "integer", "double", "character") &&
    identical(as.list(flat), keys)
  if (!sortable) stop_unsortable(keys, flat)
  order(flat, method = "radix")
}

stop_unsortable <- function(keys, flat) {
  plain <- vapply(keys, function(k) is.atomic(k) && length(k) == 1L && is.null(attributes(k)), logical(1))
  types <- vapply(keys, typeof, character(1))
  why <- if (!all(plain)) {
    sprintf("the key %s is not a single value", describe_value(keys[[which(!plain)[[1L]]]]))
  } else if (length(unique(types)) > 1L) {
    found <- sort(unique(types))
    sprintf("it has %s keys and %s keys", found[[1L]], found[[2L]])
  } else {
    sprintf("its keys are of type %s", types[[1L]])
  }
  signal_error("argument", sprintf(paste0(
    "cannot sort this map's keys: %s. Sorting needs keys that are all single strings, ",
    "or all single numbers of one type (integer, double) or logicals, without attributes; ",
    "list the entries unsorted with sort = FALSE"
  ), why))
}

# The entries of a map, sorted by key when asked.
listed_entries <- function(m, sort) {
  entries <- .Call(C_hashmap_tolist, m)
  if (as_flag(sort, "sort") && length(entries$keys) > 1L) {
    o <- key_order(entries$keys)
    entries <- list(keys = entries$keys[o], values = entries$values[o])
  }
  entries
}
