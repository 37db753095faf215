# How a shared map's entries are written in its Redis hash.
#
# The field is the key's portable bytes (src/keys/key_bytes.h): the same
# for keys identical() calls the same, in any process, and a serialization
# body that R reads back as the key, so the key is not stored twice. The
# value starts with a tag of four bytes:
#   "CV1v" then R's serialization (version 3, native byte order) of the value;
#   "CV1i" then the decimal text of an integer (a count), no NA;
#   "CV1d" then the text of a double ("%.17g", which reads back exactly), no
#          NA or NaN.
# Numbers are text so that the server can add to them (see redis_count.R).
# Anything else in the hash was written by another program.

# Redis refuses a string longer than this (its proto-max-bulk-len).
redis_string_limit <- function() 512 * 1024^2

entry_tag <- list(value = charToRaw("CV1v"))

# The fields of a list of keys.
key_fields <- function(keys) {
  fields <- .Call(C_hashmap_get_range, NULL, keys)
  if (length(fields) && max(lengths(fields)) > redis_string_limit()) {
    signal_error("value_limit", sprintf(
      "a key of %s is beyond the %s bytes Redis holds in one field",
      format_bytes(max(lengths(fields))), format(redis_string_limit(), big.mark = ",")))
  }
  fields
}

key_field <- function(key) {
  field <- .Call(C_hashmap_get_range, NULL, list(key))[[1L]]
  if (length(field) > 65536L && length(field) > redis_string_limit()) key_fields(list(key))
  field
}

format_bytes <- function(n) format(structure(n, class = "object_size"), units = "auto")

# The header R's serialization puts before a body: this session's, as the
# reader of a field, where strings carry their encodings themselves.
serialization_header <- local({
  header <- NULL
  function() {
    if (is.null(header)) {
      whole <- serialize(NULL, NULL, xdr = FALSE, version = 3L)
      # NULL's body is one integer.
      header <<- whole[seq_len(length(whole) - 4L)]
    }
    header
  }
})

# The keys fields name. A field is an entry of Corvelle's only when it is
# the very bytes key_fields() makes of the key R reads from it: R's reader
# also takes forms the key writer never makes (-0, a compact 1:3, bytes
# after the key's end), and such a field, though it reads as a key, is not
# where has or `[[` look for that key. It is another program's, as a field
# R cannot read is. Checked for the whole list at once: one identical() of
# two lists of raw vectors when every field is Corvelle's.
field_keys <- function(map, fields) {
  header <- serialization_header()
  keys <- lapply(fields, function(field) {
    if (!is.raw(field)) stop_foreign_field(map, field)
    tryCatch(unserialize(c(header, field)), error = function(e) stop_foreign_field(map, field))
  })
  written <- tryCatch(.Call(C_hashmap_get_range, NULL, keys), error = function(e) NULL)
  if (is.null(written) || !identical(written, unname(as_plain_stored(fields)))) {
    for (i in seq_along(keys)) {
      field <- tryCatch(.Call(C_hashmap_get_range, NULL, keys[i])[[1L]], error = function(e) NULL)
      if (!identical(field, as.vector(fields[[i]]))) stop_foreign_field(map, fields[[i]])
    }
  }
  keys
}

# A value as it is stored.
encode_value <- function(value) {
  if (is.numeric(value) && length(value) == 1L && is.null(attributes(value)) && !is.na(value)) {
    return(if (is.integer(value)) sprintf("CV1i%d", value) else sprintf("CV1d%.17g", value))
  }
  bytes <- c(entry_tag$value, serialize(value, NULL, xdr = FALSE, version = 3L))
  if (length(bytes) > redis_string_limit()) {
    signal_error("value_limit", sprintf(
      "a value of %s serialized is beyond the %s bytes Redis holds in one string",
      format_bytes(length(bytes)), format(redis_string_limit(), big.mark = ",")))
  }
  bytes
}

# Many values at once: single numbers, the commonest values of a bulk
# store, are written as text a vector at a time; the others one by one.
encode_values <- function(values) {
  n <- length(values)
  if (!n) return(list())
  types <- vapply(values, typeof, "", USE.NAMES = FALSE)
  numbers <- (types == "integer" | types == "double") & lengths(values) == 1L
  if (any(numbers)) numbers[numbers] <- vapply(lapply(values[numbers], attributes), is.null, NA)
  if (any(numbers)) numbers[numbers] <- !is.na(unlist(values[numbers], use.names = FALSE))
  if (!any(numbers)) return(lapply(values, encode_value))
  stored <- vector("list", n)
  ints <- numbers & types == "integer"
  doubles <- numbers & types == "double"
  if (any(ints)) stored[ints] <- as.list(paste0("CV1i", unlist(values[ints], use.names = FALSE)))
  if (any(doubles)) stored[doubles] <- as.list(sprintf("CV1d%.17g", unlist(values[doubles], use.names = FALSE)))
  if (!all(numbers)) stored[!numbers] <- lapply(values[!numbers], encode_value)
  stored
}

# The value a stored string holds. redux gives a string without NUL bytes
# as text (the numbers), any other as raw. Number text is read natively
# (src/keys/stored_numbers.h), which takes exactly the texts
# encode_value() writes: any other text is a foreign entry.
decode_value <- function(map, stored, field = NULL) {
  if (is.character(stored)) {
    read <- .Call(C_hashmap_getvals, list(stored))
    if (!length(read[[2L]])) return(read[[1L]][[1L]])
  } else if (is.raw(stored)) {
    if (length(stored) > 4L && stored[1L] == 0x43 && stored[2L] == 0x56 && stored[3L] == 0x31 &&
        stored[4L] == 0x76) {
      value <- tryCatch(unserialize(stored[-(1:4)]), error = function(e) e)
      if (!inherits(value, "error")) return(value)
    }
  } else if (is.null(stored)) {
    return(NULL)
  }
  stop_foreign_field(map, field, stored)
}

# Many stored strings at once. The numbers Corvelle wrote are read natively,
# a list at a time; the others (serialized values, foreign entries) one by
# one; an absent entry (NULL) reads as NULL.
decode_values <- function(map, stored, fields = NULL) {
  if (!length(stored)) return(vector("list", 0L))
  read <- .Call(C_hashmap_getvals, as_plain_stored(stored))
  values <- read[[1L]]
  for (i in read[[2L]]) values[i] <- list(decode_value(map, stored[[i]], fields[[i]]))
  values
}

# redux returns a list of replies; what reaches the native reader must be a
# plain one (a classed list is the refusal of a shared map).
as_plain_stored <- function(stored) {
  if (!is.null(attributes(stored))) attributes(stored) <- NULL
  if (!is.list(stored)) stored <- as.list(stored)
  stored
}

stop_foreign_field <- function(map, field, stored = NULL) {
  what <- if (is.null(field)) "an entry" else if (is.raw(field)) {
    key <- tryCatch(unserialize(c(serialization_header(), field)), error = function(e) NULL)
    if (is.null(key)) "a field" else paste("the entry for", describe_value(key))
  } else {
    sprintf("the field \"%s\"", substr(paste(field, collapse = ""), 1L, 40L))
  }
  signal_error("foreign_entry", sprintf(
    "%s of the shared map \"%s\" on %s was not written by Corvelle: another program wrote it there",
    what, map$name, map$where))
}
