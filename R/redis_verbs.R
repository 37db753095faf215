# The verbs that change a shared map in more than one step, each one
# atomic on the server: the R side reads and decides, and a script the
# server runs as one command makes the change.

# hashmap_count(): the server adds, one element at a time in the order of
# the elements, as a local map's count does (count_totals(), R/verbs.R):
# sums of fractions, and of numbers past 2^53 or near the largest double,
# depend on their order, so the weights are not summed here first. Each
# distinct key goes with its number of elements and, for weights, its
# weights in order. One script checks every stored count, then stores
# every total, so eight processes counting at once lose no count, and a
# key that holds something else than a count leaves the map as it was.
# Counts are the number entries (redis_entries.R): integers while `by` is
# an integer and the count fits in one, as counting locally leaves them.
#
# A count with attributes (a named number, say) is a serialized value the
# server cannot add to: the script names the keys that hold no number it
# can read, their values are read here, and if each is a count its total
# is made here, keeping its attributes as a local map's count does; the
# script runs again, given each such entry as it was read, and stores
# nothing (and this starts over) if another process changed one meanwhile.
shared_count <- function(m, keys, by, n) {
  map <- shared_state(m)
  groups <- key_groups(keys)
  distinct <- shared_key_list(groups$distinct)
  fields <- key_fields(distinct)
  sizes <- tabulate(groups$group, length(distinct))
  uniform <- length(by) == 1L
  # Each key's weights, in the order of its elements.
  weights <- if (!uniform) split(as.double(by), factor(groups$group, levels = seq_along(distinct)))
  step <- if (uniform) sprintf("%.17g", as.double(by)) else ""
  whole <- if (is.integer(by)) "1" else "0"
  # The entries counted here: their positions, what each held, its total.
  read <- integer()
  before <- list()
  after <- list()
  repeat {
    plain <- if (length(read)) seq_along(fields)[-read] else seq_along(fields)
    swaps <- vector("list", 3L * length(read))
    swaps[seq.int(1L, by = 3L, length.out = length(read))] <- fields[read]
    swaps[seq.int(2L, by = 3L, length.out = length(read))] <- before
    swaps[seq.int(3L, by = 3L, length.out = length(read))] <- after
    reply <- run_script(map, "count", c(list(whole, length(read), step), swaps,
                                        count_arguments(fields, sizes, weights, plain)))
    if (!is.list(reply) && reply == 0) return(invisible(m))
    if (!is.list(reply)) {
      # Changed since it was read: read everything again.
      read <- integer()
      before <- after <- list()
      next
    }
    at <- plain[unlist(reply)]
    stored <- redis_command(map, c(list("HMGET", map$name), fields[at]))
    # Removed since the script looked: absent, so counted as the others.
    gone <- vapply(stored, is.null, NA)
    at <- at[!gone]
    stored <- stored[!gone]
    for (j in seq_along(at)) {
      key <- at[[j]]
      value <- decode_value(map, stored[[j]], fields[[key]])
      if (!(is.numeric(value) && length(value) == 1L && !is.object(value) && !is.na(value))) {
        signal_error("argument", sprintf(
          "the value stored under %s is not a count (one number) but %s",
          describe_value(distinct[[key]]), describe_argument(value)))
      }
      total <- count_totals(as.double(value), rep.int(1L, sizes[[key]]), if (uniform) by else weights[[key]],
                            sizes[[key]])
      if (is.integer(by) && is.integer(value) && abs(total) <= .Machine$integer.max) total <- as.integer(total)
      attributes(total) <- attributes(value)
      stored[[j]] <- list(stored[[j]], encode_value(total))
    }
    read <- c(read, at)
    before <- c(before, lapply(stored, `[[`, 1L))
    after <- c(after, lapply(stored, `[[`, 2L))
  }
}

# The count script's arguments for the keys at `plain`: each key's field
# and number of elements, then (with weights) its weights as text, which
# the server reads back exactly.
count_arguments <- function(fields, sizes, weights, plain) {
  if (is.null(weights)) {
    flat <- vector("list", 2L * length(plain))
    flat[c(TRUE, FALSE)] <- fields[plain]
    flat[c(FALSE, TRUE)] <- as.list(as.character(sizes[plain]))
    return(flat)
  }
  widths <- 2L + sizes[plain]
  starts <- cumsum(widths) - widths + 1L
  flat <- vector("list", sum(widths))
  heads <- logical(length(flat))
  heads[c(starts, starts + 1L)] <- TRUE
  flat[starts] <- fields[plain]
  flat[starts + 1L] <- as.list(as.character(sizes[plain]))
  flat[!heads] <- as.list(sprintf("%.17g", unlist(weights[plain], use.names = FALSE)))
  flat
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
  value <- tryCatch(decode_value(map, stored, field), corvelle_error_foreign_entry = function(e) {
    # The script took a field whose bytes only start like a stored value:
    # another program's, which goes back unless the field was written since.
    redis_command(map, list("HSETNX", map$name, field, stored))
    stop(e)
  })
  list(found = TRUE, value = value)
}

#' @export
as_hashmap.corvelle_shared_map <- function(x, ...) {
  entries <- shared_entries(shared_state(x))
  hashmap(entries$keys, entries$values)
}
