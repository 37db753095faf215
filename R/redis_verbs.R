# The verbs that change a shared map in more than one step, each one
# atomic on the server: the R side reads and decides, and a script the
# server runs as one command makes the change.

# hashmap_count(): the server adds. Each distinct key's increment is made
# here (a whole number times the key's elements, or the sum of its weights
# in order), and one script checks every stored count, then stores every
# total, so eight processes counting at once lose no count, and a key that
# holds something else than a count leaves the map as it was. Counts are
# the number entries (redis_entries.R): integers while `by` is an integer
# and the count fits in one, as counting locally leaves them.
shared_count <- function(m, keys, by, n) {
  map <- shared_state(m)
  groups <- key_groups(keys)
  distinct <- shared_key_list(groups$distinct)
  fields <- key_fields(distinct)
  increments <- if (length(by) == 1L) {
    tabulate(groups$group, length(distinct)) * as.double(by)
  } else {
    as.vector(rowsum(as.double(by), groups$group, reorder = FALSE))
  }
  args <- vector("list", 2L * length(fields))
  args[c(TRUE, FALSE)] <- fields
  args[c(FALSE, TRUE)] <- as.list(sprintf("%.17g", increments))
  wrong <- run_script(map, "count", c(list(if (is.integer(by)) "1" else "0"), args))
  if (wrong != 0) {
    key <- distinct[[wrong]]
    signal_error("argument", sprintf(
      "the value stored under %s is not a count (one number) but %s",
      describe_value(key), describe_argument(shared_get(map, key))))
  }
  invisible(m)
}

# hashmap_get_or_set(): `value` is evaluated only when the key is absent,
# and then stored unless another process stored one first: the value
# returned is the one stored, which every process reads.
shared_get_or_set <- function(m, key, value) {
  map <- shared_state(m)
  field <- key_field(key)
  stored <- redis_command(map, list("HGET", map$name, field))
  if (!is.null(stored)) return(decode_value(map, stored, field))
  reply <- run_script(map, "get_or_set", list(field, encode_value(value)))
  if (is.numeric(reply)) value else decode_value(map, reply, field)
}

# hashmap_update(): f(value) is stored only if the entry is still what f
# was given; else f runs again on what another process stored meanwhile.
shared_update <- function(m, key, f, default) {
  map <- shared_state(m)
  field <- key_field(key)
  repeat {
    stored <- redis_command(map, list("HGET", map$name, field))
    value <- if (is.null(stored)) default else decode_value(map, stored, field)
    updated <- f(value)
    swapped <- run_script(map, "swap", list(field, if (is.null(stored)) raw() else stored, encode_value(updated)))
    if (swapped == 1) return(invisible(updated))
  }
}

# hashmap_pop(): read and removed in one step, so two processes popping
# one key get it once between them.
shared_pop <- function(m, key) {
  map <- shared_state(m)
  field <- key_field(key)
  stored <- run_script(map, "pop", list(field))
  if (is.null(stored)) return(list(found = FALSE))
  list(found = TRUE, value = decode_value(map, stored, field))
}

#' @export
as_hashmap.corvelle_shared_map <- function(x, ...) {
  entries <- shared_entries(shared_state(x))
  hashmap(entries$keys, entries$values)
}
