# The order of a map's keys when a listing is asked to sort them. Keys sort
# when every one is a single value of one type (strings, numbers or
# logicals) with no attributes: then they are one vector, and R's radix
# order sorts strings by their bytes (the C locale's order), the same on
# every machine and in every locale. It compares the bytes as stored,
# whatever encoding a string declares, so the strings are given their
# UTF-8 form first (see utf8_for_sorting). NA comes last.
key_order <- function(keys) key_order_of(sortable_keys(keys))

# The keys as the one vector they are sorted by, or the error that says
# they cannot be sorted.
sortable_keys <- function(keys) {
  flat <- plain_vector(keys)
  if (is.null(flat) || !(typeof(flat) %in% c("logical", "integer", "double", "character"))) {
    stop_unsortable(keys)
  }
  flat
}

key_order_of <- function(flat) {
  if (is.character(flat)) flat <- utf8_for_sorting(flat)
  order(flat, method = "radix")
}

# Strings as the UTF-8 bytes they are compared by. A latin1 "\u00e9" is
# stored as one byte (e9), above the two of a UTF-8 "\u0101" (c4 81), and
# would sort after it though its UTF-8 form (c3 a9) sorts before: the map
# holds it as the same key as a UTF-8 "\u00e9", and lists it in that one
# place. enc2utf8() leaves ASCII, UTF-8, "bytes" strings and NA as they
# are (copying nothing when none needs translating) and translates latin1
# ones, and native ones from the session's encoding. In a session whose
# encoding is ASCII (the C locale) a native string's bytes mean nothing in
# it, and the translation would replace them with "<e9>" escapes: there
# they are compared as they are, that is as UTF-8. "bytes" strings are
# compared by their own bytes in every session.
utf8_for_sorting <- function(x) {
  if (l10n_info()[["UTF-8"]]) return(enc2utf8(x))
  translate <- Encoding(x) == "latin1"
  if (!native_is_ascii()) translate <- translate | Encoding(x) == "unknown"
  if (any(translate)) x[translate] <- enc2utf8(x[translate])
  x
}

native_is_ascii <- function() {
  toupper(l10n_info()[["codeset"]]) %in% c("ANSI_X3.4-1968", "ASCII", "US-ASCII", "646")
}

stop_unsortable <- function(keys) {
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

# The keys or the values of a map (`part`), or a set's elements, as the
# listing verbs give them: sorted by key and made one vector when asked.
# The plain vector of the keys that sorting makes is the keys' vector too.
listed_part <- function(m, part, sort, as_vector, what) {
  sort <- as_flag(sort, "sort")
  as_vector <- as_flag(as_vector, "as_vector")
  if (!sort || .Call(C_hashmap_size, m) < 2) {
    items <- if (part == "keys") .Call(C_hashmap_getkeys, m) else .Call(C_hashmap_getvals, m)
    return(if (as_vector) as_listing_vector(items, what) else items)
  }
  entries <- .Call(C_hashmap_tolist, m)
  keys <- entries$keys
  flat <- sortable_keys(keys)
  o <- key_order_of(flat)
  if (part == "keys") return(if (as_vector) flat[o] else keys[o])
  values <- entries$values[o]
  if (as_vector) as_listing_vector(values, what) else values
}
