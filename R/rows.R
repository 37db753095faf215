#' The rows of a data frame as keys
#'
#' A data frame given to a bulk verb is a list of its columns, as for any
#' list: `hashset(df)` holds one element per column. `rows(df)` says "the
#' rows of this data frame" instead: every bulk verb then takes one key per
#' row (see "Where rows() goes" below). The rows are hashed from the
#' columns where they lie, with no per-row data frame or list in between.
#'
#' A `rows()` object remembers its rows' hash codes and the keys it built
#' for storing (16 bytes a row, and the keys themselves), so the same object
#' used again, as in a lookup after a store, neither hashes nor builds
#' again. It keeps them in an environment of its own, so the object itself
#' never changes: held in a key or a value, it stays the same key. A copy
#' read back from a file (`readRDS()`, a parallel worker) hashes its rows
#' afresh, since R may have re-encoded their strings on the way.
#'
#' `rows(df)` reads the rows as `df` has them when it is called, and every
#' use of the object (the bulk verbs, `r[[i]]`, `row_key(r, i)`, `r[i]`,
#' `rows_count(r)`) reads those same rows: a data.table changed by
#' reference afterwards (`:=`, `data.table::set()`) does not change them.
#' Call `rows()` again for the rows as they are now.
#'
#' @section Where rows() goes:
#' These take `rows(df)` as one key per row, exactly `row_key(df, i)` for
#' row `i` whatever the frame's class (a data frame, a tibble, a
#' data.table), and store those keys:
#' * [hashmap()] (`keys`), [hashmap_mset()], [hashmap_mget()],
#'   [hashmap_mhas()], [hashmap_mdelete()], `m[rows(df)]` and
#'   `m[rows(df)] <- values` (`[` and `[<-`), [hashmap_count()],
#'   [hashmap_refill()];
#' * [hashset()], [hashset_madd()], [hashset_mhas()], [hashset_mremove()],
#'   and the second operand `y` of [hashset_union()], [hashset_intersect()],
#'   [hashset_diff()], [hashset_symdiff()], [hashset_is_subset()] and
#'   [hashset_equal()].
#'
#' Given as `values` ([hashmap()], [hashmap_mset()], [hashmap_refill()]),
#' `rows(df)` is one value per row, `row_key(df, i)`.
#'
#' A `rows()` object stands for many keys, so the verbs for one key refuse
#' it with an error of class `corvelle_error_argument` that names
#' `row_key()`: `m[[key]]` and `m[[key]] <- value` (`[[` and `[[<-`),
#' [hashmap_get()], [hashmap_set()], [hashmap_has()], [hashmap_delete()],
#' [hashmap_update()], [hashmap_pop()], [hashmap_get_or_set()],
#' [hashset_add()], [hashset_has()] and [hashset_remove()]. Use
#' `row_key(df, i)` there, or `rows(df[i, ])` with a bulk verb. A list that
#' holds a `rows()` object is a key like any other list. [as_hashmap()],
#' which takes names as keys, refuses it too.
#'
#' @section Row keys:
#' The key of row `i` is the unnamed list of its values, column by column,
#' each as `df[[j]][i]` gives it for an atomic column (a length-one vector
#' that keeps a factor's levels and class, a date's or time's class and
#' time zone, a difftime's units) and as `df[[j]][[i]]` gives it for a list
#' column (the element itself). `row_key(df, i)` builds it. It is a list
#' like any other, so the same row built twice is one key, a key listed
#' back from the map ([hashmap_keys()], [hashset_elements()]) finds its
#' entry with [hashmap_get()], and `hashmap_get(m, row_key(df, i))` finds
#' what `hashmap_mset(m, rows(df), values)` stored for row `i`. The list is
#' unnamed, so that rows of frames whose columns are named differently (or
#' a key built by hand as `list(21, 6L)`) meet; `rows()` keys are values
#' only.
#'
#' `df[i, ]` is a data frame, and a data frame as a single key
#' ([hashmap_set()], [hashset_add()]) is that data frame, never its row: it
#' does not meet `row_key(df, i)`. Use `rows(df[i, ])` with the bulk verbs,
#' or `row_key(df, i)` with the single-key ones.
#'
#' Atomic columns without names are read in place: plain vectors, factors,
#' `Date`, `POSIXct` and `difftime` columns. An atomic column of another
#' class, or one with names, has its values made by the column's own `[`
#' method (`df[[j]][i]`, with the names it keeps) once, when `rows()` is
#' called; so are the values of a list column of a class other than `AsIs`
#' (each a length-one list of that class). A frame with such a column or a
#' list column has each row's key built for hashing, which is slower but
#' gives the same keys. Matrix and data-frame columns are an error. A
#' factor's levels are part of each of its values, so a row's key (and its
#' hashing) grows with the levels of its factor columns.
#'
#' @section Verbs:
#' * `rows_first(df)` gives, for each row, the position of the first row
#'   with the same key: `rows_first(df) == seq_len(nrow(df))` marks the
#'   first row of each group.
#' * `rows_duplicated(df)` is `TRUE` for each row equal to an earlier one.
#'   It gives the answers [duplicated()] gives on the data frame: both
#'   compare each row's values as [identical()] does, so `0` and `-0` meet,
#'   `NA` and `NaN` do not, and `0.1 + 0.2` is not `0.3`. `duplicated()`
#'   builds a list of each row's values first; these hash the rows where
#'   they lie.
#' * `rows_count(df)` gives the distinct rows (the first of each group, in
#'   the order they first appear) with a column `n` (or the name `name`)
#'   holding how many rows each stands for. It is a frame of `df`'s class:
#'   a data frame keeps the row names `df[rows, ]` would give, a tibble has
#'   none, and a data.table is made by data.table.
#'
#' @section Where rows meet:
#' Two rows, of one frame or of two, are one key exactly when their keys are
#' [identical()]: the same values of the same types and classes, column by
#' column in order, whatever the columns are called. The vctrs package
#' (`vec_in()`, `vec_match()`, `vec_unique()`) first casts two frames'
#' columns to a common type and matches them by name, so it answers
#' otherwise where types, classes or names differ. Asked whether a row of
#' the second frame is among the rows of the first:
#'
#' | first frame | second frame | `rows()` | vctrs |
#' |---|---|---|---|
#' | `data.frame(x = 1L)` | `data.frame(x = 1)` | no: an integer is not a double | yes: cast to double |
#' | `data.frame(x = factor("a"))` | `data.frame(x = factor("a", levels = c("a", "b")))` | no: levels are part of the value | yes: levels combined |
#' | `data.frame(x = factor("a"))` | `data.frame(x = "a")` | no | yes: cast to character |
#' | `data.frame(x = .POSIXct(0, "UTC"))` | `data.frame(x = .POSIXct(0, "America/New_York"))` | no: the time zone is part of the value | yes: one instant |
#' | `data.frame(a = 1, b = "x")` | `data.frame(b = "x", a = 1)` | no: columns are read in order | yes: columns matched by name |
#' | `data.frame(a = 1, b = "x")` | `data.frame(p = 1, q = "x")` | yes: keys have no names | no: other columns |
#' | `data.frame(x = 0)` | `data.frame(x = -0)` | yes | yes |
#' | `data.frame(x = NA_real_)` | `data.frame(x = NaN)` | no | no |
#'
#' Convert columns first (`as.double()`, `as.character()`, one set of levels,
#' one time zone, one column order) to have rows meet across such frames.
#'
#' @param df A data frame. The verbs also take what `rows()` returned.
#' @param i A row number.
#' @param x A `rows()` object.
#' @param name The name of the count column; not a column of `df`.
#' @param ... Unused.
#' @return `rows()` returns an object of class `corvelle_rows` for the bulk
#'   verbs, whose `length()` is the number of rows; `row_key()` a list;
#'   `rows_first()` an integer vector and `rows_duplicated()` a logical
#'   vector, one element per row; `rows_count()` a data frame.
#' @concept data frame rows
#' @concept distinct rows
#' @concept duplicated rows
#' @examples
#' cars <- mtcars[c(1, 2, 1, 3), c("cyl", "gear")]
#' seen <- hashset(rows(cars))
#' length(seen)
#' hashset_has(seen, row_key(cars, 1))
#' hashset_has(seen, list(6, 4))
#'
#' groups <- hashmap()
#' hashmap_count(groups, rows(cars))
#' groups[[list(6, 4)]]
#'
#' rows_duplicated(cars)
#' rows_first(cars)
#' rows_count(cars)
#' @export
rows <- function(df) {
  if (missing(df)) stop_missing_argument("df")
  if (inherits(df, "corvelle_rows")) return(df)
  check_data_frame_arg(df)
  rows_of(row_snapshot(df))
}

# The frame a rows() object reads, every part of it: a copy of `df`'s
# list and columns (.subset() with no index copies them). A data.table
# changes by reference, adding a column to its own list or writing into
# its columns; neither reaches this copy, so the bulk verbs, row_key(),
# `[[`, `[` and rows_count() all read the rows as they were when rows()
# was called. This is the object's one copy of its columns: the columns
# it hashes are these same vectors (rows_of()).
row_snapshot <- function(df) {
  frame <- .subset(df)
  attr(frame, ".internal.selfref") <- NULL
  oldClass(frame) <- oldClass(df)
  frame
}

# A rows() object of `df`, a frame no one else holds (row_snapshot(), or
# slice_rows()'s new one), whose columns it hashes where they lie:
# unclass() copies the list of them, never a column.
rows_of <- function(df) {
  n <- .row_names_info(df, 2L)
  columns <- unclass(df)
  attributes(columns) <- NULL
  templates <- vector("list", length(columns))
  for (j in seq_along(columns)) {
    column <- columns[[j]]
    if (row_column_in_place(column)) {
      templates[j] <- list(column[1L])
    } else if (is.list(column) && (!is.object(column) || identical(oldClass(column), "AsIs"))) {
      if (is.object(column)) column <- unclass(column)
      columns[j] <- list(column)
    } else if (!is.null(dim(column))) {
      signal_error("argument", sprintf(
        "`df` must have vector or list columns: column %s is %s",
        row_column_label(df, j), if (is.data.frame(column)) "a data frame" else "a matrix"
      ))
    } else {
      # Values made by the column's own `[` method, as df[[j]][i] gives them.
      columns[j] <- list(lapply(seq_len(n), function(i) column[i]))
    }
  }
  # The parts, by the names the native side reads them by (row_part() in
  # src/keys/row_keys.cpp): this list is the one place they are set. The
  # caches are an environment of this object's own, where the native side
  # keeps the rows' codes and the keys it built: the object itself never
  # changes, so a key or a value that holds it keeps its bytes, and a copy
  # read back from a file does not trust codes made in another session.
  structure(list(columns = columns, templates = templates, size = as.double(n), frame = df,
                 caches = new.env(parent = emptyenv(), size = 1L)),
            class = "corvelle_rows")
}

# Whether the values of an atomic column are read in place: df[[j]][i] is
# a length-one vector of its type whose attributes are those of any other
# row's (none for a plain vector), known for these classes.
row_column_in_place <- function(column) {
  if (!is.atomic(column) || is.null(column) || !is.null(dim(column)) || !is.null(names(column))) {
    return(FALSE)
  }
  if (!is.object(column)) return(TRUE)
  known <- list("factor", c("ordered", "factor"), "Date", c("POSIXct", "POSIXt"), "difftime")
  any(vapply(known, identical, logical(1), oldClass(column)))
}

row_column_label <- function(df, j) {
  label <- names(df)[[j]]
  if (is.null(label) || is.na(label) || !nzchar(label)) as.character(j) else sprintf("`%s`", label)
}

# The data frame a rows() object was made from.
rows_frame <- function(x) .subset2(x, "frame")

#' @rdname rows
#' @export
length.corvelle_rows <- function(x) as.integer(.subset2(x, "size"))

# The parts' names are the native side's way in, not the rows' names: the
# object shows none, as a list of rows would not.
#' @export
names.corvelle_rows <- function(x) NULL

#' @rdname rows
#' @export
`[.corvelle_rows` <- function(x, i, ...) {
  if (...length()) signal_error("argument", "`[` on rows() takes one index of rows")
  df <- rows_frame(x)
  n <- length(x)
  at <- if (missing(i)) seq_len(n) else seq_len(n)[i]
  if (anyNA(at)) {
    signal_error("argument", sprintf(
      "`i` must pick rows of the %s, not %s: an index past the last row or NA picks none",
      count_rows(n), describe_argument(i)
    ))
  }
  rows_of(slice_rows(df, at))
}

# The rows `at` (row numbers) of `df`, each column subset by its own `[`
# as row_key() reads it: a frame's own `[` may rewrite its columns (a
# tibble's turns an integer Date into a double one), and the rows of the
# slice must have the keys the same rows of `df` have.
slice_rows <- function(df, at) {
  columns <- lapply(.subset(df), function(column) column[at])
  row_names <- if (.row_names_info(df) > 0L) attr(df, "row.names")[at] else .set_row_names(length(at))
  structure(columns, class = oldClass(df), row.names = row_names)
}

#' @rdname rows
#' @export
`[[.corvelle_rows` <- function(x, i, ...) row_key(rows_frame(x), i)

# A rows() object keeps the codes and keys of its rows, written by the
# native side into its own vectors: changing any of its parts would leave
# them describing rows it no longer has, so changing it is refused.
refuse_row_change <- function(verb) {
  signal_error("argument", sprintf(
    "`%s` does not work on a rows() object, which keeps what it computed of its rows: change the data frame and call rows() again",
    verb
  ))
}

#' @export
`[<-.corvelle_rows` <- function(x, ..., value) refuse_row_change("[<-")

#' @export
`[[<-.corvelle_rows` <- function(x, ..., value) refuse_row_change("[[<-")

#' @export
`$<-.corvelle_rows` <- function(x, name, value) refuse_row_change("$<-")

#' @export
`length<-.corvelle_rows` <- function(x, value) refuse_row_change("length<-")

#' @export
as_hashmap.corvelle_rows <- function(x, ...) {
  signal_error("argument", paste0(
    "as_hashmap() takes names as keys, and rows() has none: use hashmap(rows(df), values) ",
    "for one key per row (row_key(df, i))"
  ))
}

#' @rdname rows
#' @export
format.corvelle_rows <- function(x, ...) {
  df <- rows_frame(x)
  sprintf("<rows: %s of %d columns>", count_rows(length(x)), length(df))
}

#' @rdname rows
#' @export
print.corvelle_rows <- function(x, ...) {
  cat(format(x), "\n", sep = "")
  invisible(x)
}

count_rows <- function(n) {
  sprintf("%s %s", format(n, big.mark = ",", scientific = FALSE, trim = TRUE), if (n == 1) "row" else "rows")
}

#' @rdname rows
#' @export
row_key <- function(df, i) {
  if (missing(df)) stop_missing_argument("df")
  if (inherits(df, "corvelle_rows")) df <- rows_frame(df)
  check_data_frame_arg(df)
  if (missing(i)) stop_missing_argument("i")
  n <- .row_names_info(df, 2L)
  if (!is.numeric(i) || length(i) != 1L || is.na(i) || i < 1 || i > n || i != trunc(i)) {
    signal_error("argument", sprintf("`i` must be one row number from 1 to %d, not %s", n, describe_argument(i)))
  }
  key <- lapply(.subset(df), function(column) {
    if (is.list(column) && (!is.object(column) || identical(oldClass(column), "AsIs"))) {
      .subset2(column, i)
    } else {
      column[i]
    }
  })
  names(key) <- NULL
  key
}

#' @rdname rows
#' @export
rows_first <- function(df) {
  keys <- rows(df)
  if (length(keys) == 0L) return(integer())
  unlist(.Call(C_hashmap_get_range, first_rows(keys), keys), use.names = FALSE)
}

#' @rdname rows
#' @export
rows_duplicated <- function(df) {
  keys <- rows(df)
  duplicated <- rep(TRUE, length(keys))
  if (length(keys)) duplicated[unlist(.Call(C_hashmap_getvals, first_rows(keys)), use.names = FALSE)] <- FALSE
  duplicated
}

# A scratch map from each distinct row's key to the position of its first
# row: one store of every row's position, which only the first row of each
# key keeps. The positions are made for each call, about 5 ms of a 25 to
# 40 ms call at 100,000 rows (bench/results/rows.txt); kept for the session, as
# they once were, they held 69 MB after a call on a million rows.
first_rows <- function(keys) {
  first <- .Call(C_hashmap_init)
  .Call(C_hashmap_set_range, first, keys, as.list(seq_len(length(keys))), FALSE)
  first
}

# The groups of equal rows, in the order their first rows appear: the
# distinct keys (`distinct`, each the key the map stored, which is
# row_key() of its first row, whatever the frame's own `[` would make of
# it), each group's first row (`leaders`) and for each row its group's
# position among them (`group`).
row_groups <- function(keys) {
  if (length(keys) == 0L) return(list(distinct = list(), group = integer(), leaders = integer()))
  first <- first_rows(keys)
  # The map lists its keys in an order of its own.
  listed <- unlist(.Call(C_hashmap_getvals, first), use.names = FALSE)
  order <- order(listed)
  leaders <- listed[order]
  first_of_row <- unlist(.Call(C_hashmap_get_range, first, keys), use.names = FALSE)
  list(distinct = .Call(C_hashmap_getkeys, first)[order], group = match(first_of_row, leaders), leaders = leaders)
}

#' @rdname rows
#' @export
rows_count <- function(df, name = "n") {
  keys <- rows(df)
  df <- rows_frame(keys)
  if (!is.character(name) || length(name) != 1L || is.na(name) || !nzchar(name) || name %in% names(df)) {
    signal_error("argument", sprintf(
      "`name` must be one string that names no column of `df`, not %s", describe_argument(name)
    ))
  }
  first <- rows_first(keys)
  leaders <- which(first == seq_along(first))
  counts <- tabulate(first, length(first))[leaders]
  # df[leaders, ] with the count added, without `[.data.frame`'s checks of
  # names and row names (a third of the time at 20,000 distinct rows).
  columns <- lapply(.subset(df), function(column) {
    if (is.null(dim(column))) column[leaders] else column[leaders, , drop = FALSE]
  })
  columns[[name]] <- counts
  counted_frame(columns, df, leaders)
}

# The frame rows_count() returns: `columns` (the leaders' values and the
# count) as a frame of `df`'s class. A data frame keeps the row names
# df[leaders, ] gives; a tibble has none of its own and a data.table is
# made by data.table itself, which keeps bookkeeping of its own in the
# table (`:=` on one made otherwise warns and copies it).
counted_frame <- function(columns, df, leaders) {
  if (.row_names_info(df) > 0L) {
    row_names <- attr(df, "row.names")[leaders]
  } else if (inherits(df, c("tbl_df", "data.table"))) {
    row_names <- .set_row_names(length(leaders))
  } else {
    row_names <- leaders
  }
  if (inherits(df, "data.table") && requireNamespace("data.table", quietly = TRUE)) {
    counted <- structure(columns, class = "data.frame", row.names = row_names)
    return(getExportedValue("data.table", "as.data.table")(counted))
  }
  structure(columns, class = oldClass(df), row.names = row_names)
}

# Every row's key, as a list (rows() given where values go).
row_key_list <- function(keys) {
  df <- rows_frame(keys)
  lapply(seq_len(length(keys)), function(i) row_key(df, i))
}

