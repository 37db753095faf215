#' List and inspect a map
#'
#' `hashmap_keys()` and `hashmap_values()` return the keys and the values as
#' lists; `as.list()` returns both, as `list(keys = , values = )`. All three
#' use the map's internal order (not insertion order), so the i-th key and
#' the i-th value belong to the same entry. `length()` counts the entries.
#' `print()`, `format()` and `str()` show the count and the first few
#' entries.
#'
#' @param x,m,object A map.
#' @param n How many entries `format()` and `print()` show.
#' @param ... Unused.
#' @return `hashmap_keys()` and `hashmap_values()` return lists, `as.list()`
#'   a list of two lists named `keys` and `values`, and `length()` the
#'   number of entries. `format()` returns a character vector, one element
#'   per line; `print()` and `str()` return `x` invisibly.
#' @name hashmap-listing
#' @examples
#' m <- hashmap(c("a", "b"), list(1:3, "text"))
#' length(m)
#' hashmap_keys(m)
#' hashmap_values(m)
#' str(as.list(m))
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
as.list.corvelle_hashmap <- function(x, ...) {
  .Call(C_hashmap_tolist, x)
}

#' @rdname hashmap-listing
#' @export
length.corvelle_hashmap <- function(x) {
  n <- .Call(C_hashmap_size, x)
  if (n <= .Machine$integer.max) as.integer(n) else n
}

#' @rdname hashmap-listing
#' @export
format.corvelle_hashmap <- function(x, n = 6L, ...) {
  size <- .Call(C_hashmap_size, x)
  header <- sprintf("<hashmap> %s %s", format(size, big.mark = ","),
                    if (size == 1) "entry" else "entries")
  if (size == 0) {
    return(header)
  }
  entries <- .Call(C_hashmap_tolist, x)
  shown <- seq_len(min(n, size))
  lines <- vapply(shown, function(j) {
    paste0("  ", describe_value(entries$keys[[j]]), " -> ", describe_value(entries$values[[j]]))
  }, character(1))
  if (size > length(shown)) {
    lines <- c(lines, sprintf("  # ... with %s more", format(size - length(shown), big.mark = ",")))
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
str.corvelle_hashmap <- function(object, ...) {
  size <- .Call(C_hashmap_size, object)
  cat(sprintf("Class 'corvelle_hashmap' with %s entries\n", format(size, big.mark = ",")))
  if (size > 0) {
    entries <- .Call(C_hashmap_tolist, object)
    shown <- seq_len(min(5L, size))
    utils::str(list(keys = entries$keys[shown], values = entries$values[shown]),
               max.level = 2L, give.attr = FALSE)
  }
  invisible(object)
}

# A one-line description of any R value, at most `width` characters.
describe_value <- function(x, width = 32L) {
  text <- if (is.null(x)) {
    "NULL"
  } else if (is.environment(x)) {
    "<environment>"
  } else if (is.function(x)) {
    "<function>"
  } else if (is.data.frame(x)) {
    sprintf("<data.frame [%d x %d]>", nrow(x), length(x))
  } else if (is.atomic(x) && length(x) == 1L && is.null(attributes(x))) {
    if (is.character(x)) encodeString(x, quote = "\"") else format(x)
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
