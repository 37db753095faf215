# Data-frame rows as keys: rows(df) hashes each row from the columns in
# place, and must give the code and the identity of the row's key object,
# row_key(df, i), as any list key has them.

# One column of each kind a row is read from; the in-place columns first,
# then the kinds whose keys are built.
row_columns <- function() {
  latin1 <- "caf\xe9"
  Encoding(latin1) <- "latin1"
  utf8 <- enc2utf8(latin1)
  list(
    integer = c(1L, NA, 1L, -5L),
    double = c(0, NA, -0, NaN),
    character = c(latin1, NA, utf8, ""),
    logical = c(TRUE, NA, TRUE, FALSE),
    complex = c(1i, NA, 1i, complex(real = -0, imaginary = 0)),
    raw = as.raw(c(1, 0, 1, 255)),
    factor = factor(c("b", "a", "b", NA), levels = c("a", "b")),
    ordered = factor(c("lo", "hi", "lo", NA), levels = c("lo", "hi"), ordered = TRUE),
    Date = as.Date("2024-02-29") + c(0, 1, 0, NA),
    POSIXct = as.POSIXct("2024-01-01", tz = "UTC") + c(0, 60, 0, 1e9),
    difftime = as.difftime(c(1, 2, 1, 3), units = "hours"),
    list = list(1:2, NULL, 1:2, list(a = "x")),
    named = stats::setNames(c(5, 6, 5, 7), c("p", "q", "p", "r")),
    AsIs = I(c(2L, 3L, 2L, 4L)),
    # A deferred string conversion (ALTREP), whose first element is one too.
    deferred = as.character(c(7L, 8L, 7L, 9L))
  )
}

test_that("every column kind hashes in place as its row's key object, and keys listed back find their entries", {
  columns <- row_columns()
  frames <- c(
    lapply(columns, function(column) {
      df <- data.frame(x = seq_along(column))
      df$x <- column
      df
    }),
    # Several columns at once: symbols of one column's attributes are
    # written once per key, so a later column's bytes refer back to them.
    list(in_place = as.data.frame(columns[c("factor", "Date", "double", "ordered", "character", "difftime")],
                                  stringsAsFactors = FALSE),
         everything = do.call(data.frame, c(lapply(columns, I), stringsAsFactors = FALSE)))
  )
  for (kind in names(frames)) {
    df <- frames[[kind]]
    m <- hashmap()
    hashmap_mset(m, rows(df), as.list(seq_len(nrow(df))))
    # Rows 1 and 3 are one key (0 and -0, a latin1 and a UTF-8 string),
    # whose value row 3 overwrote; row 2 holds NAs, row 4 NaN.
    expect_identical(length(m), 3L, info = kind)
    for (i in seq_len(nrow(df))) {
      expect_identical(hashmap_get(m, row_key(df, i)), if (i == 1L) 3L else i, info = kind)
    }
    for (key in hashmap_keys(m)) expect_false(is.null(hashmap_get(m, key)), info = kind)
    # Looked up through rows() (in place) and through the keys as a list.
    expect_identical(unlist(hashmap_mget(m, rows(df))), c(3L, 2L, 3L, 4L), info = kind)
    fresh <- lapply(seq_len(nrow(df)), function(i) row_key(df, i))
    expect_identical(hashmap_mhas(m, fresh), rep(TRUE, 4L), info = kind)
  }
})

test_that("a row key is the unnamed list of df[[j]][i], list columns giving their element", {
  df <- data.frame(n = c(2.5, 3), f = factor(c("u", "v")), stringsAsFactors = FALSE)
  df$l <- list(letters, NULL)
  expect_identical(row_key(df, 2), list(3, factor("v", levels = c("u", "v")), NULL))
  s <- hashset(rows(df))
  expect_true(hashset_has(s, list(2.5, factor("u", levels = c("u", "v")), letters)))
  # The same row built twice (another frame, other column names) meets.
  twin <- data.frame(a = 3, b = factor("v", levels = c("u", "v")))
  twin$c <- list(NULL)
  expect_identical(hashset_mhas(s, rows(twin)), TRUE)
  # df[i, ] is a data frame key, not the row's key.
  expect_false(hashset_has(s, df[2, ]))
  expect_identical(hashset_mhas(s, rows(df[2, ])), TRUE)
  # A plain data frame to a bulk verb is still its columns.
  expect_identical(length(hashset(df)), 3L)
  expect_true(hashset_has(hashset(df), c(2.5, 3)))
})

test_that("duplicates, first rows and counts agree with base R on the data frame", {
  set.seed(7)
  df <- data.frame(
    a = sample(c(1, 2, NA), 300, TRUE), b = sample(c("x", "y"), 300, TRUE),
    f = factor(sample(c("p", "q"), 300, TRUE)), d = as.Date("2020-01-01") + sample(0:1, 300, TRUE),
    stringsAsFactors = FALSE
  )
  expect_identical(rows_duplicated(df), duplicated(df))
  first <- rows_first(df)
  expect_identical(first, match(do.call(paste, df), do.call(paste, df)))
  counted <- rows_count(df)
  expect_identical(counted[names(df)], df[!duplicated(df), ])
  expect_identical(counted$n, as.vector(table(first)[as.character(which(!duplicated(df)))]))
  expect_identical(sum(counted$n), 300L)
  m <- hashmap_count(hashmap(), rows(df))
  expect_identical(hashmap_get(m, row_key(df, 1)), sum(first == first[[1]]))
  # Removal through rows() leaves only the rows not named.
  hashmap_mdelete(m, rows(df[df$b == "x", ]))
  expect_identical(length(m), sum(!duplicated(df) & df$b == "y"))
  # No rows, no columns.
  expect_identical(rows_duplicated(df[0, ]), logical())
  expect_identical(rows_first(df[0, ]), integer())
  expect_identical(rows_first(df[, 0]), rep(1L, 300))
  expect_identical(nrow(rows_count(df[0, ])), 0L)
})

test_that("a rows() object used again finds what it stored, also in another map", {
  df <- data.frame(x = c(1, 1, 2), y = c("a", "a", "b"))
  r <- rows(df)
  a <- hashmap()
  hashmap_mset(a, r, 1:3)
  expect_identical(unlist(hashmap_mget(a, r)), c(2L, 2L, 3L))
  b <- hashmap()
  hashmap_mset(b, rows(data.frame(x = 2, y = "b")), "there")
  expect_identical(hashmap_mhas(b, r), c(FALSE, FALSE, TRUE))
  expect_identical(length(r), 3L)
  expect_null(names(r))
  expect_identical(r[[3]], list(2, "b"))
  expect_identical(unlist(hashmap_mget(a, r[2:3])), c(2L, 3L))
  expect_match(format(r), "3 rows of 2 columns")
  # Wherever a collection of keys or elements goes.
  s <- hashset(list(list(1, "a"), "other"))
  expect_identical(length(hashset_union(s, r)), 3L)
  expect_identical(hashset_elements(hashset_intersect(s, r)), list(list(1, "a")))
  expect_identical(hashset_elements(hashset_diff(s, r)), list("other"))
  expect_identical(hashmap(r, 1:3)[[list(2, "b")]], 3L)
  expect_identical(hashmap(1:3, r)[[3L]], list(2, "b"))
})

test_that("keys of rows that share values read back as their own rows, and a change to one leaves the others", {
  df <- data.frame(a = c(1, 1, 2, -0, 0), b = c("x", "y", "x", "z", "z"))
  m <- hashmap()
  hashmap_mset(m, rows(df), seq_len(5))
  # Keys listed in the order of their rows.
  by_row <- function(keys) keys[order(unlist(hashmap_mget(m, keys)))]
  keys <- by_row(hashmap_keys(m))
  expect_identical(keys, list(list(1, "x"), list(1, "y"), list(2, "x"), list(-0, "z")))
  # Row 5 met row 4 (0 and -0 are one key): the key kept is row 4's.
  expect_identical(1 / keys[[4]][[1]], -Inf)
  expect_identical(unlist(hashmap_mget(m, keys)), c(1L, 2L, 3L, 5L))
  changed <- keys[[1]]
  changed[[1]][1] <- 99
  expect_identical(by_row(hashmap_keys(m))[[2]], list(1, "y"))
})

test_that("rows() refuses what is not a data frame, and matrix columns", {
  for (x in list(1:3, list(1, 2), NULL, hashmap())) {
    expect_error(rows(x), "must be a data frame", class = "corvelle_error_argument")
  }
  df <- data.frame(a = 1:2)
  df$m <- matrix(1:4, 2)
  expect_error(rows(df), "column `m` is a matrix", class = "corvelle_error_argument")
  expect_error(row_key(data.frame(a = 1:2), 3), "from 1 to 2", class = "corvelle_error_argument")
  expect_error(rows_count(data.frame(n = 1)), "`name`", class = "corvelle_error_argument")
  # A malformed object of the class is refused by the native side, which
  # reads the parts by name: unnamed, renamed or missing parts alike.
  parts <- unclass(rows(data.frame(a = 1:2)))
  renamed <- parts
  names(renamed)[[1]] <- "cols"
  fakes <- list(unnamed = unname(parts), renamed = renamed, missing = parts[-5],
                old_layout = list(list(1:2), list(NULL), 2))
  for (case in names(fakes)) {
    fake <- structure(fakes[[case]], class = "corvelle_rows")
    expect_error(hashmap_mhas(hashmap(), fake), "not an object rows\\(\\) made",
                 class = "corvelle_error_argument", info = case)
  }
})

test_that("a rows() object cannot be changed, so what it keeps of its rows stays true", {
  df <- data.frame(a = 1:3, b = c("x", "y", "x"))
  r <- rows(df)
  m <- hashmap()
  hashmap_mset(m, r, list(1, 2, 3))
  changes <- list(
    list(verb = "[[<-", change = function(r) { r[[1]] <- list(4:6, c("x", "y", "z")); r }),
    list(verb = "[<-", change = function(r) { r[1] <- list(NULL); r }),
    list(verb = "$<-", change = function(r) { r$a <- 1; r }),
    list(verb = "length<-", change = function(r) { length(r) <- 1; r })
  )
  for (case in changes) {
    expect_error(case$change(r), case$verb, fixed = TRUE, class = "corvelle_error_argument")
  }
  expect_identical(hashmap_mget(m, r), list(1, 2, 3))
  expect_identical(hashmap_mhas(m, rows(data.frame(a = 4:6, b = "x"))), rep(FALSE, 3))
})

# The rows of ?rows's table of where rows meet, each a list of its cells'
# text, the header first.
rows_help_table <- function() {
  rd <- tools::Rd_db("Corvelle")[["rows.Rd"]]
  find <- function(x) {
    if (identical(attr(x, "Rd_tag"), "\\tabular")) return(list(x))
    if (is.list(x)) unlist(lapply(x, find), recursive = FALSE)
  }
  text_of <- function(x) if (is.list(x)) paste(vapply(x, text_of, ""), collapse = "") else as.character(x)
  table <- list()
  row <- character()
  cell <- ""
  for (part in find(rd)[[1]][[2]]) {
    tag <- attr(part, "Rd_tag")
    if (tag %in% c("\\tab", "\\cr")) {
      row <- c(row, trimws(cell))
      cell <- ""
      if (tag == "\\cr") {
        table <- c(table, list(row))
        row <- character()
      }
    } else {
      cell <- paste0(cell, text_of(part))
    }
  }
  table
}

test_that("rows of two frames meet as ?rows's table says, and duplicated() agrees within one", {
  table <- rows_help_table()
  expect_identical(table[[1]][1:3], c("first frame", "second frame", "rows()"))
  expect_gt(length(table), 5L)
  for (row in table[-1]) {
    first <- eval(str2lang(row[[1]]))
    second <- eval(str2lang(row[[2]]))
    meets <- startsWith(row[[3]], "yes")
    expect_true(meets || startsWith(row[[3]], "no"), info = row[[3]])
    expect_identical(hashset_mhas(hashset(rows(first)), rows(second)), meets, info = row[[2]])
    expect_identical(identical(row_key(first, 1), row_key(second, 1)), meets, info = row[[2]])
  }
  df <- data.frame(x = c(0.1 + 0.2, 0.3, 0, -0, NA, NaN, 0.3))
  expect_identical(rows_duplicated(df), duplicated(df))
  expect_identical(rows_duplicated(df), c(FALSE, FALSE, FALSE, TRUE, FALSE, FALSE, TRUE))
})

# The frame classes whose packages are installed (the suite's own library
# has them: see TEST_PKGS in the Makefile), each made from the same columns.
frame_makers <- function() {
  makers <- list(data.frame = function(columns) {
    df <- data.frame(row = seq_along(columns[[1]]))
    for (name in names(columns)) df[[name]] <- columns[[name]]
    df$row <- NULL
    df
  })
  if (requireNamespace("tibble", quietly = TRUE)) {
    makers$tibble <- function(columns) tibble::as_tibble(columns)
  }
  if (requireNamespace("data.table", quietly = TRUE)) {
    makers$data.table <- function(columns) data.table::as.data.table(columns)
  }
  makers
}

test_that("every verb that stores rows stores row_key(df, i), for every frame class", {
  # Columns a frame's own `[` may rewrite: a tibble's turns the integer
  # Date into a double one and gives the POSIXct a time zone.
  columns <- list(
    d = structure(c(1L, 1L, 2L, 1L), class = "Date"),
    t = structure(c(0, 0, 60, 0), class = c("POSIXct", "POSIXt")),
    f = factor(c("a", "a", "b", "a")),
    s = c("x", "x", "y", "x"),
    l = list(1:2, 1:2, NULL, 1:2)
  )
  storing <- list(
    hashmap = function(r) hashmap_keys(hashmap(r, 1)),
    hashmap_mset = function(r) hashmap_keys(hashmap_mset(hashmap(), r, 1)),
    "[<-" = function(r) {
      m <- hashmap()
      m[r] <- 1
      hashmap_keys(m)
    },
    hashmap_count = function(r) hashmap_keys(hashmap_count(hashmap(), r)),
    "hashmap_count onto stored counts" = function(r) hashmap_keys(hashmap_count(hashmap_count(hashmap(), r), r)),
    hashmap_refill = function(r) hashmap_keys(hashmap_refill(hashmap(list("old"), list(0)), r, 1)),
    hashset = function(r) hashset_elements(hashset(r)),
    hashset_madd = function(r) hashset_elements(hashset_madd(hashset(), r)),
    hashset_union = function(r) hashset_elements(hashset_union(hashset(), r)),
    "rows()[i]" = function(r) hashset_elements(hashset(r[c(4, 2, 3)]))
  )
  for (class in names(frame_makers())) {
    df <- frame_makers()[[class]](columns)
    expected <- lapply(c(1, 3), function(i) row_key(df, i))
    for (verb in names(storing)) {
      keys <- storing[[verb]](rows(df))
      info <- paste(verb, "on a", class)
      expect_length(keys, 2L)
      for (key in keys) {
        expect_true(any(vapply(expected, identical, logical(1), key)), info = info)
      }
    }
    counts <- hashmap_count(hashmap(), rows(df))
    expect_identical(hashmap_mget(counts, expected), list(3L, 1L), info = class)
  }
})

test_that("a rows() object never changes as it is used: held in a key it keeps finding its entry", {
  df <- data.frame(a = 1:3, s = c("x", "y", "x"))
  r <- rows(df)
  m <- hashmap()
  m[[list(r)]] <- "v"
  m[["value"]] <- r
  # Bulk uses fill what the object knows of its rows.
  invisible(hashset(r))
  hashmap_mset(hashmap(), r, 1)
  expect_true(hashmap_has(m, list(r)))
  expect_identical(hashmap_mhas(m, hashmap_keys(m)), c(TRUE, TRUE))
  m[[list(r)]] <- "again"
  expect_identical(length(m), 2L)
  expect_identical(m[[list(r)]], "again")
  expect_identical(hashmap_mhas(hashmap(m[["value"]], 1), rows(df)), c(TRUE, TRUE, TRUE))
})

test_that("a rows() object given as a single key is refused, naming row_key() and the bulk verbs", {
  r <- rows(data.frame(a = 1:2))
  m <- hashmap(list("k"), list(1))
  s <- hashset(list("e"))
  single <- list(
    "[[" = function() m[[r]],
    "[[<-" = function() m[[r]] <- 1,
    hashmap_get = function() hashmap_get(m, r),
    "hashmap_get with a default" = function() hashmap_get(m, r, default = 0),
    hashmap_set = function() hashmap_set(m, r, 1),
    hashmap_has = function() hashmap_has(m, r),
    hashmap_delete = function() hashmap_delete(m, r),
    hashmap_update = function() hashmap_update(m, r, function(v) 1),
    hashmap_pop = function() hashmap_pop(m, r, default = 0),
    hashmap_get_or_set = function() hashmap_get_or_set(m, r, 1),
    hashset_add = function() hashset_add(s, r),
    hashset_has = function() hashset_has(s, r),
    hashset_remove = function() hashset_remove(s, r)
  )
  for (verb in names(single)) {
    expect_error(single[[verb]](), "row_key\\(df, i\\).*hashmap_mset\\(\\)", class = "corvelle_error_argument",
                 info = verb)
  }
  expect_identical(hashmap_entries(m), list(keys = list("k"), values = list(1)))
  expect_identical(hashset_elements(s), list("e"))
  expect_error(as_hashmap(r), "row_key\\(df, i\\)", class = "corvelle_error_argument")
})

test_that("?rows names every verb that takes keys, each of which takes rows() or refuses it", {
  text <- paste(as.character(tools::Rd_db("Corvelle")[["rows.Rd"]]), collapse = "")
  takes_keys <- function(f) any(c("key", "keys", "element", "elements", "y", "i") %in% names(formals(f)))
  exports <- getNamespaceExports("Corvelle")
  verbs <- Filter(function(name) takes_keys(getExportedValue("Corvelle", name)), exports)
  verbs <- c(setdiff(verbs, c("row_key", "[.corvelle_rows", "[[.corvelle_rows")), "[[", "[[<-", "[", "[<-", "as_hashmap")
  for (verb in verbs) expect_true(grepl(verb, text, fixed = TRUE), info = verb)
})

test_that("`[` on rows() picks rows by number, and refuses what picks none", {
  df <- data.frame(a = c(5, 6, 7), b = c("p", "q", "r"))
  r <- rows(df)
  expect_identical(hashset_mhas(hashset(r[-1]), rows(df)), c(FALSE, TRUE, TRUE))
  expect_identical(length(r[c(TRUE, FALSE, TRUE)]), 2L)
  expect_identical(length(r[integer()]), 0L)
  for (bad in list(4, NA, "a")) {
    expect_error(r[bad], "must pick rows", class = "corvelle_error_argument", info = deparse(bad))
  }
})


# A data.table changes by reference (`:=`, set()): the frame a rows() object
# holds is then the changed table, while the columns it hashes are the ones
# read when rows() was called. One object must not answer from both.
test_that("a rows() object of a data.table changed by reference is one view of its rows", {
  skip_if_not_installed("data.table")
  dt <- data.table::data.table(a = c(1L, 1L, 2L))
  r <- rows(dt)
  data.table::set(dt, i = 1L, j = "a", value = 5L)
  read_back <- lapply(seq_len(length(r)), function(i) r[[i]])

  # The rows as rows() read them: rows 1 and 2 are one key, which keeps
  # the later value.
  expect_identical(read_back, list(list(1L), list(1L), list(2L)))
  m <- hashmap(r, c("first", "second", "third"))
  expect_identical(hashmap_mget(m, read_back), list("second", "second", "third"))
  expect_identical(hashmap_mhas(m, lapply(seq_len(length(r)), function(i) row_key(r, i))), rep(TRUE, 3L))
  expect_identical(rows_duplicated(r), duplicated(read_back))
  counted <- rows_count(r)
  expect_identical(sum(counted$n), 3L)
  expect_identical(nrow(counted), sum(!duplicated(read_back)))
  expect_identical(hashmap_mhas(m, r[1:3]), rep(TRUE, 3L))
  # hashmap_refill() builds each row's key through row_key(), the other
  # verbs hash the columns: the same rows() object must give both one key.
  refilled <- hashmap()
  hashmap_refill(refilled, r, 1:3)
  expect_identical(hashmap_mget(refilled, r), hashmap_mget(refilled, read_back))
})

test_that("a column added by reference does not give row_key() keys the bulk verbs never stored", {
  skip_if_not_installed("data.table")
  dt <- data.table::data.table(a = 1:2)
  r <- rows(dt)
  data.table::set(dt, j = "b", value = "x")
  m <- hashmap(r, 1:2)
  expect_identical(hashmap_get(m, r[[2]]), 2L)
  expect_identical(hashmap_mget(m, r[2]), list(2L))
})

# rows_count() assembles its frame with structure(), giving it the leaders'
# positions as row names: a data.frame keeps them as df[leaders, ] would,
# but a tibble then carries row names and a data.table loses its own
# bookkeeping.
test_that("rows_count() of a tibble or a data.table is a well-formed frame of its class", {
  skip_if_not_installed("tibble")
  counted <- rows_count(tibble::tibble(a = c(1, 1, 2, 3)))
  expect_false(tibble::has_rownames(counted))
  expect_identical(counted, tibble::tibble(a = c(1, 2, 3), n = c(2L, 1L, 1L)))

  skip_if_not_installed("data.table")
  counted <- rows_count(data.table::data.table(a = c(1L, 1L, 2L)))
  # Its row names are 1 and 3; made so, it also lacks the table's
  # self-reference, and `counted[, b := 1]` warns that it copies.
  expect_identical(attr(counted, "row.names"), 1:2)
  expect_identical(counted, data.table::data.table(a = 1:2, n = 2:1))
})

# check_data_frame_arg() means a classed error for a missing `df`, but rows()
# and row_key() ask inherits() of it first, which is R's own error; the
# rows verbs are not single-key verbs, where R's own is the rule.
test_that("the rows verbs refuse a missing argument with a classed error", {
  df <- data.frame(a = 1)
  calls <- list(quote(rows()), quote(row_key()), quote(row_key(df)), quote(rows_first()),
                quote(rows_duplicated()), quote(rows_count()))
  classes <- vapply(calls, function(call) class(tryCatch(eval(call), error = identity))[[1L]], "")
  names(classes) <- vapply(calls, deparse, "")
  expect_identical(classes, stats::setNames(rep("corvelle_error_argument", length(classes)), names(classes)))
})
