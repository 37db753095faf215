#' List and inspect a map
#'
#' `hashmap_keys()` and `hashmap_values()` return the keys and the values as
#' lists, and `hashmap_entries()` both, as `list(keys = , values = )`, the
#' form [as_hashmap()] rebuilds a map from. All use the map's internal order
#' (not insertion order), so the i-th key and the i-th value belong to the
#' same entry.
#'
#' `as.list()` returns the values, named by the keys when every key is a
#' single string (as `as.list()` of an environment does), so `lapply()` and
#' `sapply()` work over a map's values. `as.data.frame()` returns one row per
#' entry, with columns `key` and `value`: atomic columns when every key (or
#' every value) is a scalar of one type, list columns otherwise.
#' `length()` counts the entries. `print()`, `format()` and `str()` show the
#' count and the first few entries.
#'
#' @param x,m,object A map.
#' @param n How many entries `format()` and `print()` show.
#' @param row.names,optional Unused; for compatibility with the generic.
#' @param ... Unused, or passed on by `str()`.
#' @param indent.str,nest.lev Indentation, as `str()` passes it when a map is
#'   nested in a list.
#' @return `hashmap_keys()`, `hashmap_values()` and `as.list()` return
#'   lists, `hashmap_entries()` a list of two lists named `keys` and
#'   `values`, `as.data.frame()` a data frame, and `length()` the number of
#'   entries. `format()` returns a character vector, one element per line;
#'   `print()` and `str()` return `x` invisibly.
#' @name hashmap-listing
#' @examples
#' m <- hashmap(c("a", "b"), list(1:3, "text"))
#' length(m)
#' hashmap_keys(m)
#' hashmap_values(m)
#' as.list(m)
#' sapply(m, length)
#' as.data.frame(hashmap(c("a", "b"), c(1, 2)))
#' m
#' str(m)
NULL

#' @rdname hashmap-listing
#' @export
hashmap_keys <- function(m) {
  .Call(C_hashmap_getkeys, m)
}

#' @rdname hashmap-listing
#' @export
hashmap_values <- function(m) {
  .Call(C_hashmap_getvals, m)
}

#' @rdname hashmap-listing
#' @export
hashmap_entries <- function(m) {
  .Call(C_hashmap_tolist, m)
}

#' @rdname hashmap-listing
#' @export
as.list.corvelle_hashmap <- function(x, ...) {
  entries <- .Call(C_hashmap_tolist, x)
  values <- entries$values
  if (length(values) && all_single_strings(entries$keys)) {
    names(values) <- unlist(entries$keys, use.names = FALSE)
  }
  values
}

all_single_strings <- function(keys) {
  all(vapply(keys, function(k) is.character(k) && length(k) == 1L && is.null(attributes(k)) && !is.na(k),
             logical(1)))
}

#' @rdname hashmap-listing
#' @export
as.data.frame.corvelle_hashmap <- function(x, row.names = NULL, optional = FALSE, ...) {
  entries <- .Call(C_hashmap_tolist, x)
  frame <- data.frame(key = seq_along(entries$keys))
  frame$key <- column_of(entries$keys)
  frame$value <- column_of(entries$values)
  frame
}

# An atomic vector when every element is a plain scalar of one type; the
# list itself otherwise.
column_of <- function(items) {
  plain <- vapply(items, function(v) is.atomic(v) && length(v) == 1L && is.null(attributes(v)),
                  logical(1))
  if (length(items) && all(plain) && length(unique(vapply(items, typeof, character(1)))) == 1L) {
    return(unlist(items, use.names = FALSE))
  }
  if (!length(items)) return(logical())
  items
}

#' @rdname hashmap-listing
#' @export
length.corvelle_hashmap <- function(x) {
  n <- .Call(C_hashmap_size, x)
  if (n <= .Machine$integer.max) as.integer(n) else n
}

# "1 entry", "100,000 entries".
count_entries <- function(size) {
  sprintf("%s %s", format(size, big.mark = ",", scientific = FALSE, trim = TRUE),
          if (size == 1) "entry" else "entries")
}

#' @rdname hashmap-listing
#' @export
format.corvelle_hashmap <- function(x, n = 6L, ...) {
  size <- .Call(C_hashmap_size, x)
  header <- sprintf("<hashmap: %s>", count_entries(size))
  if (size == 0) {
    return(header)
  }
  entries <- .Call(C_hashmap_tolist, x)
  shown <- seq_len(min(n, size))
  lines <- vapply(shown, function(j) {
    paste0("  ", describe_value(entries$keys[[j]]), " -> ", describe_value(entries$values[[j]]))
  }, character(1))
  if (size > length(shown)) {
    lines <- c(lines, sprintf("  # ... with %s more", format(size - length(shown), big.mark = ",",
                                                              scientific = FALSE)))
  }
  c(header, lines)
}

#' @rdname hashmap-listing
#' @export
print.corvelle_hashmap <- function(x, n = 6L, ...) {
  writeLines(format(x, n = n))
  invisible(x)
}

#' @rdname hashmap-listing
#' @export
str.corvelle_hashmap <- function(object, ..., indent.str = " ", nest.lev = 0) {
  size <- .Call(C_hashmap_size, object)
  cat(sprintf("<hashmap: %s>\n", count_entries(size)))
  if (size > 0) {
    entries <- .Call(C_hashmap_tolist, object)
    shown <- seq_len(min(5L, size))
    for (j in shown) {
      cat(indent.str, "$ ", describe_value(entries$keys[[j]]), ":", sep = "")
      utils::str(entries$values[[j]], ..., indent.str = paste(indent.str, ".."),
                 nest.lev = nest.lev + 1)
    }
    if (size > length(shown)) {
      cat(indent.str, " # ... with ", format(size - length(shown), big.mark = ",", scientific = FALSE),
          " more\n", sep = "")
    }
  }
  invisible(object)
}

# A one-line description of any R value, at most `width` characters.
describe_value <- function(x, width = 32L) {
  text <- if (is.null(x)) {
    "NULL"
  } else if (is_hashmap(x)) {
    sprintf("<hashmap: %s>", count_entries(.Call(C_hashmap_size, x)))
  } else if (is.environment(x)) {
    "<environment>"
  } else if (is.function(x)) {
    "<function>"
  } else if (is.data.frame(x)) {
    sprintf("<data.frame [%d x %d]>", nrow(x), length(x))
  } else if (is.factor(x) && length(x) == 1L) {
    sprintf("factor(%s)", if (is.na(x)) "NA" else encodeString(as.character(x), quote = "\""))
  } else if (is.atomic(x) && length(x) == 1L && is.null(attributes(x))) {
    if (is.na(x)) {
      describe_na(x)
    } else if (is.character(x)) {
      encodeString(x, quote = "\"")
    } else if (is.integer(x)) {
      paste0(format(x), "L")
    } else {
      format(x, digits = 15L)
    }
  } else {
    one_line <- tryCatch(paste(deparse(x, width.cutoff = 500L, nlines = 1L), collapse = ""),
                         error = function(e) "")
    if (nzchar(one_line) && nchar(one_line) <= width) {
      one_line
    } else {
      sprintf("<%s [%d]>", class(x)[1L], length(x))
    }
  }
  if (nchar(text) > width) paste0(substr(text, 1L, width - 3L), "...") else text
}

describe_na <- function(x) {
  switch(typeof(x),
    logical = "NA",
    integer = "NA_integer_",
    double = if (is.nan(x)) "NaN" else "NA_real_",
    complex = "NA_complex_",
    character = "NA_character_",
    "NA"
  )
}
