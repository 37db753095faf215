# The pools the model test's steps draw from: keys, values, atomic vectors,
# columns and the frames made of them, the key sources built on these, and
# the functions handed to verbs. See helper-model.R.

# ---- pools: the values steps draw from

# Keys of many kinds, with near-twins that must stay apart (1L and 1, NA and
# NaN, two environments alike, factors with other levels, times in two
# zones) and twins in another representation that must meet (1:3 and
# c(1L, 2L, 3L), 0 and -0, one text in two encodings, a function before and
# after byte compilation), scalars with names or plain attributes, and a
# malformed factor.
model_key_pool <- function() {
  plain <- function(x) x + 1
  environment(plain) <- globalenv()
  compiled <- compiler::cmpfun(plain)
  env_key <- new.env(parent = emptyenv())
  assign("x", 1, envir = env_key)
  env_twin <- new.env(parent = emptyenv())
  assign("x", 1, envir = env_twin)
  utf8 <- enc2utf8("caf\u00e9")
  list(
    "a", "b", "", NA_character_, utf8, iconv(utf8, "UTF-8", "latin1"), strrep("long", 50),
    1L, 1, 0, -0, NA_integer_, NA_real_, NaN, Inf, -Inf, 2.5,
    1:3, c(1L, 2L, 3L), seq(1, 2, by = 0.5), c(x = 1, y = 2), c(y = 1, x = 2),
    factor("lo", levels = c("lo", "hi")), factor("hi", levels = c("lo", "hi")),
    factor("lo", levels = c("hi", "lo")),
    structure(1L, class = "Date"), structure(1, class = "Date"),
    .POSIXct(0, tz = "UTC"), .POSIXct(0, tz = "America/New_York"),
    as.difftime(1, units = "secs"), as.difftime(1, units = "mins"),
    c(a = 1), structure(1, label = "x"), structure(3L, levels = c("a", "b"), class = "factor"),
    structure(1L, class = "model_tag"), structure(2L, class = "model_tag"), as.roman(3L),
    list(), list(1, "a"), list(list(1), list(NULL)), list(a = 1:2, b = list("x")),
    data.frame(a = 1:2, b = c("x", "y")), data.frame(a = 2:3, b = c("x", "y")),
    NULL, TRUE, FALSE, NA, as.raw(0:3), complex(real = 1, imaginary = -1),
    plain, compiled, env_key, env_twin, list(env_key), quote(f(x, y)), as.name("sym")
  )
}

# Values, among them counts of every kind hashmap_count() meets: integers,
# doubles, the largest integer, a named count and one with an attribute,
# and things that are no count (NA, a Date, a vector, NULL).
model_value_pool <- function() {
  shared <- list(big = runif(2e4), text = letters)
  list(1, "value", NULL, list(1, 2), shared, shared, runif(1e5), new.env(), sum,
       data.frame(z = 1:3), NA, 1:10,
       1L, 2.5, -3L, .Machine$integer.max, c(n = 1), structure(2L, label = "x"),
       NA_integer_, structure(1, class = "Date"), factor("v", levels = c("v", "w")),
       factor("w", levels = "w"), .POSIXct(0, tz = "UTC"), "a")
}

# Atomic vectors a bulk call reads one key per element (each element the
# length-one vector as.list() makes, names dropped).
model_vector_pool <- function() {
  utf8 <- enc2utf8("caf\u00e9")
  list(
    chr = c("a", "b", "", NA, utf8, iconv(utf8, "UTF-8", "latin1")),
    int = c(1L, NA, 2L, 3L),
    dbl = c(1, 0, -0, NA, NaN, Inf, 2.5),
    named = c(x = 1, y = 2, z = 1),
    lgl = c(TRUE, FALSE, NA),
    fct = factor(c("lo", "hi"), levels = c("lo", "hi")),
    date = structure(c(1, 2), class = "Date"),
    utc = .POSIXct(c(0, 3600), tz = "UTC"),
    mins = as.difftime(c(1, 60), units = "mins"),
    raw = as.raw(0:2),
    cplx = complex(real = 1, imaginary = c(-1, NA))
  )
}

# Columns that frames are made of, each a few values that row selections
# repeat: every class rows() reads in place, columns made by their own `[`
# (names), and list columns.
model_column_pool <- function() {
  utf8 <- enc2utf8("caf\u00e9")
  list(
    int = c(1L, 2L, NA),
    dbl = c(0, -0, NaN, NA, 2.5),
    chr = c("a", utf8, iconv(utf8, "UTF-8", "latin1"), NA, ""),
    fct = factor(c("lo", "hi", NA), levels = c("lo", "hi")),
    fct_other = factor(c("hi", "lo"), levels = c("hi", "lo")),
    ord = factor(c("lo", "hi"), levels = c("lo", "hi"), ordered = TRUE),
    # one factor, its levels in two encodings
    fct_utf8 = factor(c(utf8, "lo"), levels = c(utf8, "lo")),
    fct_latin1 = factor(c(iconv(utf8, "UTF-8", "latin1"), "lo"), levels = c(iconv(utf8, "UTF-8", "latin1"), "lo")),
    date_int = structure(c(1L, 1L, 2L), class = "Date"),
    date_dbl = structure(c(1, 2), class = "Date"),
    utc = .POSIXct(c(0, 3600), tz = "UTC"),
    new_york = .POSIXct(c(0, 3600), tz = "America/New_York"),
    local_time = .POSIXct(c(0, 7200)),
    secs = as.difftime(c(60, 1), units = "secs"),
    mins = as.difftime(c(1, 60), units = "mins"),
    list = list(1, "a", NULL, list(1L)),
    asis = I(list(1:2, "a")),
    named = c(p = 1, q = 2),
    labelled = structure(c(1, 2), label = "x"),
    lgl = c(TRUE, NA)
  )
}

# Tibbles where tibble is installed (the package does not depend on it):
# asking for an export loads its namespace, so a tibble's own `[` is used.
model_have_tibble <- function() {
  if (!nzchar(system.file(package = "tibble"))) return(FALSE)
  is.function(getExportedValue("tibble", "tibble"))
}

model_pools <- function() {
  p <- list(keys = model_key_pool(), values = model_value_pool(), vectors = model_vector_pool(),
            columns = model_column_pool(), tibble = model_have_tibble())
  # Row keys built by hand join the keys, so single-key verbs meet what the
  # bulk verbs stored for rows.
  for (cols in list(c("int", "chr"), c("fct", "date_int"), c("list", "utc"), "mins")) {
    shape <- list(cols = match(cols, names(p$columns)), rowsel = 1:4, tibble = FALSE)
    p$keys <- c(p$keys, model_row_keys(model_frame(shape, p)))
  }
  p
}

# ---- frames and key sources

# A frame from its shape: columns of the column pool, rows picked by `rowsel`
# (each column cycles through its values), a data frame or a tibble. The
# columns are subset with their own `[` and the frame is put together by
# hand, so a tibble's columns are what the shape says.
model_frame <- function(shape, p) {
  n <- length(shape$rowsel)
  columns <- lapply(shape$cols, function(j) {
    column <- p$columns[[j]]
    column[(shape$rowsel - 1L) %% length(column) + 1L]
  })
  names(columns) <- make.unique(names(p$columns)[shape$cols])
  class <- if (isTRUE(shape$tibble)) c("tbl_df", "tbl", "data.frame") else "data.frame"
  structure(columns, class = class, row.names = .set_row_names(n))
}

# Row i's key as the docs define it: the unnamed list of df[[j]][i] for an
# atomic column, df[[j]][[i]] for a list column.
model_row_keys <- function(df) {
  columns <- unclass(df)
  attr(columns, "row.names") <- NULL
  lapply(seq_len(.row_names_info(df, 2L)), function(i) {
    unname(lapply(columns, function(column) if (is.list(column)) column[[i]] else column[i]))
  })
}

model_draw_frame <- function(p) {
  n_cols <- sample(0:3, 1L, prob = c(0.5, 3, 3, 2))
  list(cols = sample.int(length(p$columns), n_cols),
       rowsel = sample.int(3L, sample(0:8, 1L, prob = c(0.5, 1, 2, 2, 2, 1, 1, 1, 0.5)), replace = TRUE),
       tibble = p$tibble && runif(1) < 0.4)
}

# A collection of keys, as a step's argument: a list of pool keys, an atomic
# vector of the vector pool, or the rows of a frame (a rows() object made
# afresh or the world's earlier one of the same frame, whose caches are then
# used again).
model_draw_source <- function(p, kinds = c("list", "vector", "rows"), most = 6L) {
  kind <- sample(kinds, 1L, prob = c(list = 3, vector = 2, rows = 2)[kinds])
  switch(kind,
    list = list(kind = "list", idx = sample.int(length(p$keys), sample(0:most, 1L), replace = TRUE)),
    vector = {
      group <- sample(names(p$vectors), 1L)
      list(kind = "vector", group = group,
           idx = sample.int(length(p$vectors[[group]]), sample(0:most, 1L), replace = TRUE))
    },
    rows = list(kind = "rows", frame = model_draw_frame(p), reuse = runif(1) < 0.5)
  )
}

model_source_size <- function(src) {
  switch(src$kind, list = , vector = length(src$idx), rows = length(src$frame$rowsel))
}

# The keys of a source as the model reads them.
model_source_keys <- function(src, p) {
  switch(src$kind,
    list = p$keys[src$idx],
    vector = unname(as.list(p$vectors[[src$group]][src$idx])),
    rows = model_row_keys(model_frame(src$frame, p))
  )
}

# The argument the package is given for a source.
model_source_arg <- function(src, p, w) {
  switch(src$kind,
    list = p$keys[src$idx],
    vector = p$vectors[[src$group]][src$idx],
    rows = {
      name <- paste(deparse(src$frame), collapse = "")
      if (isTRUE(src$reuse) && !is.null(w$rows[[name]])) return(w$rows[[name]])
      r <- rows(model_frame(src$frame, p))
      w$rows[[name]] <- r
      model_hand_out(w, r, "a rows() object")
      r
    }
  )
}

# Values for n keys: one value per key, or now and then one for all; a list
# of pool values (numbers index the value pool), an atomic vector, or the
# rows of a frame (whose row keys are then the values).
model_draw_values <- function(p, n) {
  if (n != 1L && runif(1) < 0.15) return(sample.int(length(p$values), 1L))
  switch(sample(c("list", "vector", "rows"), 1L, prob = c(6, 1, 1)),
    list = sample.int(length(p$values), n, replace = TRUE),
    vector = {
      group <- sample(names(p$vectors), 1L)
      list(kind = "vector", group = group, idx = sample.int(length(p$vectors[[group]]), n, replace = TRUE))
    },
    rows = {
      frame <- model_draw_frame(p)
      frame$rowsel <- sample.int(3L, n, replace = TRUE)
      list(kind = "rows", frame = frame)
    }
  )
}

# The values as the model reads them, and as the package is given them.
model_values <- function(op_values, p, n) {
  if (!is.list(op_values)) return(rep_len(p$values[op_values], n))
  switch(op_values$kind,
    vector = unname(as.list(p$vectors[[op_values$group]][op_values$idx])),
    rows = model_row_keys(model_frame(op_values$frame, p)))
}
model_values_arg <- function(op_values, p) {
  if (!is.list(op_values)) return(p$values[op_values])
  switch(op_values$kind,
    vector = p$vectors[[op_values$group]][op_values$idx],
    rows = rows(model_frame(op_values$frame, p)))
}

model_draw_key <- function(p) sample.int(length(p$keys), 1L)
model_draw_value <- function(p) sample.int(length(p$values), 1L)

# Whether a tibble's `[` rewrites the rows of this frame (38.4).
model_tibble_rewrites <- function(src, p) {
  src$kind == "rows" && isTRUE(src$frame$tibble) &&
    any(vapply(p$columns[src$frame$cols], function(column) !is.list(column) && !is.null(attributes(column)),
               logical(1)))
}

# ---- the functions verbs are given

model_combines <- list(
  pair = function(old, new) list(old, new),
  newer = function(old, new) new,
  older = function(old, new) old,
  null = function(old, new) NULL,
  fussy = function(old, new) if (is.null(new)) model_user_error() else new
)

model_updates <- list(
  wrap = function(value) list(value),
  null = function(value) NULL,
  add = function(value) if (is.numeric(value) && length(value) == 1L) value + 1 else 1,
  fussy = function(value) if (is.null(value)) model_user_error() else value
)

# Predicates for hashmap_filter(), given the map being filtered as `m`.
model_filters <- list(
  string_keys = function(key, value, m) is.character(key),
  null_values = function(key, value, m) is.null(value),
  all = function(key, value, m) TRUE,
  none = function(key, value, m) FALSE,
  scalar_keys = function(key, value, m) length(key) == 1L,
  # reads the map it filters, which must answer as it is
  reader = function(key, value, m) is.null(m) || identical(hashmap_get(m, key), value),
  # not TRUE or FALSE for a list key: a classed refusal
  undecided = function(key, value, m) if (is.list(key)) NA else TRUE
)

# A stored count: what hashmap_count() adds to.
model_is_count <- function(v) {
  (is.integer(v) || is.double(v)) && length(v) == 1L && !is.object(v) && !is.na(v)
}

# One element's step, as hashmap_get() and hashmap_set() would make it:
# R's own `+` (which keeps the count's attributes), integers while the sum
# fits in one.
model_add_count <- function(old, by) {
  if (is.integer(old) && is.integer(by) && abs(as.double(old) + by) > .Machine$integer.max) {
    storage.mode(old) <- "double"
  }
  old + by
}

model_count <- function(model, keys, by) {
  by <- rep_len(by, length(keys))
  for (key in unique_keys(keys)) {
    i <- model_find(model, key)
    if (i > 0L && !model_is_count(model$values[[i]])) return(NULL)
  }
  for (j in seq_along(keys)) {
    old <- model_get(model, keys[[j]], 0L)
    model <- model_set(model, keys[[j]], model_add_count(old, by[[j]]))
  }
  model
}

unique_keys <- function(keys) model_of(keys, rep_len(list(NULL), length(keys)))$keys

model_by <- list(one = 1L, two = 2, ints = c(3L, -1L, 2L), doubles = c(0.5, 0.1, -2, 1e3))
model_count_by <- function(name, n) {
  by <- model_by[[name]]
  if (length(by) == 1L) by else rep_len(by, n)
}
