#' List and inspect a map
#'
#' `hashmap_keys()` and `hashmap_values()` return the keys and the values as
#' lists, and `hashmap_entries()` both, as `list(keys = , values = )`, the
#' form [as_hashmap()] rebuilds a map from. All use the map's internal order
#' (not insertion order), so the i-th key and the i-th value belong to the
#' same entry.
#'
#' With `sort = TRUE` they list the entries in the order of their keys,
#' when every key is a single string, or every key a single number of one
#' type (integer or double) or a logical, without attributes: strings in
#' the order of the C locale (by their bytes in UTF-8), which is the same
#' on every machine whatever the locale, numbers in increasing order, `NA`
#' last. A map with other keys (`1L` next to `"a"`, a vector, a list, a
#' factor) is an error that says so.
#'
#' Strings sort by their UTF-8 bytes whatever encoding they declare: a
#' latin1 `"\u00e9"` sorts where the UTF-8 `"\u00e9"` does (it is the same
#' key). Native strings count as text in the session's encoding, except in
#' a session whose encoding is ASCII (the C locale), where their bytes
#' cannot be translated and are compared as they are. Strings marked
#' `"bytes"` are compared by their own bytes.
#'
#' `as.list()` returns the values, named by the keys when every key is a
#' single string (as `as.list()` of an environment does), so `lapply()` and
#' `sapply()` work over a map's values. `as.data.frame()` returns one row per
#' entry, with columns `key` and `value`: a vector column when every key (or
#' every value) is a scalar of one type and class (a Date, a factor, a
#' number), keeping its class; otherwise a list column (marked [I()]) that
#' prints each element as itself. `length()` counts the entries. `print()`,
#' `format()` and `str()` show the count and the first few entries.
#'
#' A map (or a set) held in a list or in a data frame's list column shows
#' as its kind and size, `<hashmap[2]>`, where R formats the list
#' (`format(list(m))`, `print()` of a data frame, `toString(m)`, and a
#' tibble's list column when pillar is installed).
#'
#' @section A map is not a sequence:
#' A map's keys are values, not positions: `m[[1]]` looks up the key `1`,
#' and `m[1:2]` the keys `1L` and `2L`. Idioms written for vectors therefore
#' ask for keys that are seldom there: `for (i in seq_along(m)) m[[i]]`,
#' `m[c(TRUE, FALSE)]`, `sample(m)`, `Filter(f, m)` and `Map(f, m)` give
#' lists of `NULL`. Walk the entries with [hashmap_each()] or over
#' `hashmap_entries(m)`, filter them with [hashmap_filter()], and apply a
#' function to the values with `lapply(m, f)`. `rev()`, `sort()`, `head()`,
#' `tail()` and `unlist()` are errors that name the verb to use. The one
#' `unlist()` that is not is the one R's `format()` of a list makes of each
#' element (`format.default(unlist(element))`): there it gives the map's
#' text, `"<hashmap[2]>"`, so lists and data frames that hold maps print.
#'
#' @param x,m,object A map.
#' @param sort `TRUE` or `FALSE`: whether to list the entries in the order
#'   of their keys.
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
#'
#' scores <- hashmap(c("pear", "Apple", "fig"), c(2, 3, 1))
#' hashmap_keys(scores, sort = TRUE)
#' as.list(scores, sort = TRUE)
#' m
#' str(m)
NULL

#' @rdname hashmap-listing
#' @export
hashmap_keys <- function(m, sort = FALSE) {
  check_map_arg(m)
  if (identical(sort, FALSE)) return(.Call(C_hashmap_getkeys, m))
  listed_entries(m, sort)$keys
}

#' @rdname hashmap-listing
#' @export
hashmap_values <- function(m, sort = FALSE) {
  check_map_arg(m)
  if (identical(sort, FALSE)) return(.Call(C_hashmap_getvals, m))
  listed_entries(m, sort)$values
}

#' @rdname hashmap-listing
#' @export
hashmap_entries <- function(m, sort = FALSE) {
  check_map_arg(m)
  if (identical(sort, FALSE)) return(.Call(C_hashmap_tolist, m))
  listed_entries(m, sort)
}

#' @rdname hashmap-listing
#' @export
as.list.corvelle_hashmap <- function(x, sort = FALSE, ...) {
  entries <- listed_entries(x, sort)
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
as.data.frame.corvelle_hashmap <- function(x, row.names = NULL, optional = FALSE, ..., sort = FALSE) {
  entries <- listed_entries(x, sort)
  frame <- data.frame(key = seq_along(entries$keys))
  frame$key <- column_of(entries$keys)
  frame$value <- column_of(entries$values)
  frame
}

# One column for a data frame: a vector when every element is a scalar of
# one type and one class (a Date column from Date values); otherwise a list
# column marked AsIs, which prints each element as itself ("2026-12-25",
# "a") where a bare list column would show a Date as its day number.
column_of <- function(items) {
  if (!length(items)) return(logical())
  if (all(lengths(items) == 1L) && all(vapply(items, is.atomic, logical(1)))) {
    types <- vapply(items, typeof, character(1))
    classes <- lapply(items, oldClass)
    if (all(types == types[[1L]]) && all(vapply(classes, identical, logical(1), classes[[1L]]))) {
      if (is.null(classes[[1L]])) {
        if (all(vapply(items, function(v) is.null(attributes(v)), logical(1)))) {
          return(unlist(items, use.names = FALSE))
        }
      } else {
        # c() keeps what the class's own method keeps (a factor's levels,
        # a time zone): the class's notion of combining.
        combined <- tryCatch(do.call(c, unname(items)), error = function(e) NULL)
        if (length(combined) == length(items) && identical(oldClass(combined), classes[[1L]])) {
          return(combined)
        }
      }
    }
  }
  I(items)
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

# A map or a set as one cell of a table or one element of a formatted
# list: "<hashmap[2]>", "<hashset[1,000]>".
cell_text <- function(x) sprintf("<%s>", kind_and_size(x))

kind_and_size <- function(x) {
  sprintf("%s[%s]", if (is_hashset(x)) "hashset" else "hashmap",
          format(.Call(C_hashmap_size, x), big.mark = ",", scientific = FALSE, trim = TRUE))
}

# A data frame's list column marked I() (as.data.frame() of a map whose
# values are maps) shows each element with toString().
#' @rdname hashmap-listing
#' @export
toString.corvelle_hashmap <- function(x, ...) cell_text(x)

#' @export
toString.corvelle_hashset <- function(x, ...) cell_text(x)

# A tibble's list column shows each element as "<obj_sum>", and its type as
# type_sum(); pillar's defaults treat the map as a vector and ask for its
# dim(). Registered when pillar is loaded, which the package does not need.
#' @exportS3Method pillar::type_sum
type_sum.corvelle_hashmap <- function(x) "hashmap"

#' @exportS3Method pillar::type_sum
type_sum.corvelle_hashset <- function(x) "hashset"

#' @exportS3Method pillar::obj_sum
obj_sum.corvelle_hashmap <- function(x) kind_and_size(x)

#' @exportS3Method pillar::obj_sum
obj_sum.corvelle_hashset <- function(x) kind_and_size(x)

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
  # A map met again inside itself is shown by its header alone, as str()
  # shows an environment, so a map that holds itself ends.
  if (being_shown(object)) {
    cat(sprintf("<hashmap: %s> (itself, shown above)\n", count_entries(size)))
    return(invisible(object))
  }
  cat(sprintf("<hashmap: %s>\n", count_entries(size)))
  if (size > 0) {
    showing$maps <- c(showing$maps, list(object))
    on.exit(showing$maps <- showing$maps[-length(showing$maps)])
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

# The maps whose str() is under way.
showing <- new.env(parent = emptyenv())
showing$maps <- list()

being_shown <- function(m) {
  for (shown in showing$maps) if (identical(shown, m)) return(TRUE)
  FALSE
}

# A one-line description of any R value, at most `width` characters.
describe_value <- function(x, width = 32L) {
  text <- if (is.null(x)) {
    "NULL"
  } else if (is_hashmap(x)) {
    sprintf("<hashmap: %s>", count_entries(.Call(C_hashmap_size, x)))
  } else if (is_hashset(x)) {
    sprintf("<hashset: %s>", count_elements(.Call(C_hashmap_size, x)))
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
