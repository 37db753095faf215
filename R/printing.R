# How a map shows itself: its length, format(), print(), str() and the
# pillar summaries, and the short descriptions of values they and the
# error messages use.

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
          map_size_text(x, function(size) format(size, big.mark = ",", scientific = FALSE, trim = TRUE)))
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

# A one-line description of any R value, at most `width` characters. It
# never fails on what it describes: printing a map shows what it holds,
# whatever that is (a malformed factor, a map that could not be restored,
# an object whose own methods fail).
describe_value <- function(x, width = 32L) {
  text <- tryCatch(value_text(x, width), error = function(e) sprintf("<%s>", typeof(x)))
  if (nchar(text) > width) paste0(substr(text, 1L, width - 3L), "...") else text
}

value_text <- function(x, width) {
  if (is.null(x)) {
    "NULL"
  } else if (is_hashmap(x)) {
    sprintf("<hashmap: %s>", map_size_text(x, count_entries))
  } else if (is_hashset(x)) {
    sprintf("<hashset: %s>", map_size_text(x, count_elements))
  } else if (is.environment(x)) {
    "<environment>"
  } else if (is.function(x)) {
    "<function>"
  } else if (is.data.frame(x)) {
    sprintf("<data.frame [%d x %d]>", nrow(x), length(x))
  } else if (is.factor(x) && length(x) == 1L && !malformed_factor(x)) {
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
      sprintf("<%s [%d]>", if (malformed_factor(x)) "malformed factor" else class(x)[1L], length(x))
    }
  }
}

# A held map's size in words ("2 entries"), or why it has none: a map read
# from a file that did not hold its entries is still shown.
map_size_text <- function(x, count_words) {
  size <- tryCatch(.Call(C_hashmap_size, x), corvelle_error = function(e) NULL)
  if (is.null(size)) "unusable" else count_words(size)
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
