# A plain-R reference model of a map and of a set, a table of step kinds
# (one per verb or way of calling it), and a seeded runner that applies
# random steps to the package and to the model and checks, after every
# step, that they agree and that the map's listings keep their promises.
#
# How to add a verb: add one entry to `model_steps` below, made by
# model_step(). It needs
#   weight  how often the step is drawn;
#   draw    function(p): the step's arguments, drawn from the pools `p` as
#           plain numbers and strings (indices into the pools, a key
#           source from model_draw_source()), so a failing sequence prints
#           and shrinks;
#   run     function(w, op, p): calls the package on the world `w` (w$m the
#           map, w$s the set; assign to them to replace one) and returns
#           what the verb returned;
#   expect  function(mo, op, p): what the model says, from the models `mo`
#           (mo$map, mo$set; each list(keys, values)): model_ok(models,
#           result) with the models after the step and the result to
#           compare with identical() (or `check`, a function of the result
#           and the world that returns NULL or what is wrong), or
#           model_refused(class) when the verb must refuse with an error of
#           that class and change nothing.
#   fault   optional, function(op, mo, p): the name of an entry of
#           model_known_fault that this step meets, or NULL. While that
#           fault is marked known, the step is not run.
# A verb that takes keys takes them through model_draw_source() and
# model_source_arg(), so it meets every key source (lists, atomic vectors,
# rows() of data frames and tibbles) at once. The checks after each step
# (model_world_problem()) cover the map and the set whatever the verb.

# Wrong answers known and being fixed on other branches, by issue 38's items.
# While an entry is TRUE, the steps and checks that meet it leave it out (the
# invariant itself is written as it should hold); set it to FALSE when the
# fix merges. CORVELLE_MODEL_FIXED="item_03,item_08" (or "all") runs them as
# fixed without editing this file.
model_known_fault <- list(
  # 38.1: a rows() object given where one key goes is stored, and changes.
  item_01_rows_as_one_key = TRUE,
  # 38.3: hashmap_refill(m, rows(df), values) stores the object's parts.
  item_03_refill_rows = TRUE,
  # 38.4: counting rows of a tibble stores keys made by the tibble's `[`.
  item_04_tibble_count = TRUE,
  # 38.5: as.data.frame() combines scalar keys of one class with c().
  item_05_data_frame_combines = TRUE,
  # 38.6: as_vector = TRUE drops names and keeps plain attributes.
  item_06_vector_not_items = TRUE,
  # 38.7: a malformed factor makes listings and printing fail unclassed.
  item_07_malformed_factor = TRUE,
  # 38.8: counting onto a value with attributes stores a bare number.
  item_08_count_drops_attributes = TRUE,
  # Found by this test, not in issue 38: scalars of a class that as.list()
  # does not keep (a class of one's own, as.roman(), as.octmode()) list as
  # a vector of that class, whose elements the bulk verbs read without it.
  new_01_classed_scalars = TRUE
)

model_fault_on <- function(item) {
  if (is.null(item)) return(FALSE)
  fixed <- strsplit(Sys.getenv("CORVELLE_MODEL_FIXED", ""), ",", fixed = TRUE)[[1L]]
  if ("all" %in% fixed || any(startsWith(item, fixed[nzchar(fixed)]))) return(FALSE)
  isTRUE(model_known_fault[[item]])
}

# ---- the model: a list of keys and a list of values, found by identical()

model_same_key <- function(a, b) identical(a, b)

model_new <- function() list(keys = list(), values = list())

model_find <- function(model, key) {
  for (i in seq_along(model$keys)) if (model_same_key(model$keys[[i]], key)) return(i)
  0L
}

model_get <- function(model, key, default = NULL) {
  i <- model_find(model, key)
  if (i == 0L) default else model$values[[i]]
}

model_set <- function(model, key, value, overwrite = TRUE) {
  i <- model_find(model, key)
  if (i == 0L) {
    model$keys[length(model$keys) + 1L] <- list(key)
    model$values[length(model$values) + 1L] <- list(value)
  } else if (overwrite) {
    model$values[i] <- list(value)
  }
  model
}

model_delete <- function(model, key) {
  i <- model_find(model, key)
  if (i > 0L) {
    model$keys <- model$keys[-i]
    model$values <- model$values[-i]
  }
  model
}

model_of <- function(keys, values, overwrite = TRUE) {
  model <- model_new()
  for (j in seq_along(keys)) model <- model_set(model, keys[[j]], values[[j]], overwrite)
  model
}

# What a step's expect() returns.
model_ok <- function(models, result = NULL, check = NULL, or_refused = NULL) {
  list(models = models, result = result, compare = !missing(result), check = check,
       or_refused = or_refused)
}
model_refused <- function(class) list(refused = class)

# The errors the functions handed to verbs raise on purpose.
model_user_error <- function() {
  stop(structure(class = c("model_user_error", "error", "condition"),
                 list(message = "refused by the function given to the verb", call = NULL)))
}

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
    spec <- list(cols = match(cols, names(p$columns)), rowsel = 1:4, tibble = FALSE)
    p$keys <- c(p$keys, model_row_keys(model_frame(spec, p)))
  }
  p
}

# ---- frames and key sources

# A frame from a spec: columns of the column pool, rows picked by `rowsel`
# (each column cycles through its values), a data frame or a tibble. The
# columns are subset with their own `[` and the frame is put together by
# hand, so a tibble's columns are what the spec says.
model_frame <- function(spec, p) {
  n <- length(spec$rowsel)
  columns <- lapply(spec$cols, function(j) {
    column <- p$columns[[j]]
    column[(spec$rowsel - 1L) %% length(column) + 1L]
  })
  names(columns) <- make.unique(names(p$columns)[spec$cols])
  class <- if (isTRUE(spec$tibble)) c("tbl_df", "tbl", "data.frame") else "data.frame"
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

# ---- the step kinds

model_step <- function(weight, draw, run, expect, fault = NULL) {
  list(weight = weight, draw = draw, run = run, expect = expect, fault = fault)
}

# The single-key verbs, each given a rows() object where one key goes.
model_single_key_verbs <- list(
  get = function(m, s, key) m[[key]],
  assign = function(m, s, key) m[[key]] <- 1,
  hashmap_get = function(m, s, key) hashmap_get(m, key),
  hashmap_set = function(m, s, key) hashmap_set(m, key, 1),
  hashmap_has = function(m, s, key) hashmap_has(m, key),
  hashmap_delete = function(m, s, key) hashmap_delete(m, key),
  hashmap_update = function(m, s, key) hashmap_update(m, key, function(v) 1),
  hashmap_pop = function(m, s, key) hashmap_pop(m, key, default = 1),
  hashmap_get_or_set = function(m, s, key) hashmap_get_or_set(m, key, 1),
  hashset_add = function(m, s, key) hashset_add(s, key),
  hashset_has = function(m, s, key) hashset_has(s, key),
  hashset_remove = function(m, s, key) hashset_remove(s, key)
)

model_steps <- list(
  set = model_step(6,
    draw = function(p) list(key = model_draw_key(p), value = model_draw_value(p),
                            how = sample(c("[[<-", "set", "keep"), 1L, prob = c(2, 1, 1))),
    run = function(w, op, p) {
      key <- p$keys[[op$key]]
      value <- p$values[[op$value]]
      switch(op$how,
        "[[<-" = w$m[[key]] <- value,
        set = hashmap_set(w$m, key, value),
        keep = hashmap_set(w$m, key, value, overwrite = FALSE))
      NULL
    },
    expect = function(mo, op, p) {
      mo$map <- model_set(mo$map, p$keys[[op$key]], p$values[[op$value]], op$how != "keep")
      model_ok(mo)
    }
  ),
  get = model_step(3,
    draw = function(p) list(key = model_draw_key(p), value = model_draw_value(p),
                            how = sample(c("[[", "get", "default", "must"), 1L)),
    run = function(w, op, p) {
      key <- p$keys[[op$key]]
      switch(op$how,
        "[[" = w$m[[key]],
        get = hashmap_get(w$m, key),
        default = hashmap_get(w$m, key, default = p$values[[op$value]]),
        must = hashmap_get(w$m, key, error_if_missing = TRUE))
    },
    expect = function(mo, op, p) {
      key <- p$keys[[op$key]]
      present <- model_find(mo$map, key) > 0L
      if (!present && op$how == "must") return(model_refused("corvelle_error_missing_key"))
      model_ok(mo, model_get(mo$map, key, if (op$how == "default") p$values[[op$value]]))
    },
    fault = function(op, mo, p) if (op$how == "must") model_names_malformed(p$keys[op$key])
  ),
  has = model_step(2,
    draw = function(p) list(key = model_draw_key(p)),
    run = function(w, op, p) hashmap_has(w$m, p$keys[[op$key]]),
    expect = function(mo, op, p) model_ok(mo, model_find(mo$map, p$keys[[op$key]]) > 0L)
  ),
  delete = model_step(2,
    draw = function(p) list(key = model_draw_key(p)),
    run = function(w, op, p) hashmap_delete(w$m, p$keys[[op$key]]),
    expect = function(mo, op, p) {
      key <- p$keys[[op$key]]
      was <- model_find(mo$map, key) > 0L
      mo$map <- model_delete(mo$map, key)
      model_ok(mo, was)
    }
  ),
  mset = model_step(4,
    draw = function(p) {
      src <- model_draw_source(p)
      list(src = src, values = model_draw_values(p, model_source_size(src)),
           how = sample(c("[<-", "mset", "new"), 1L))
    },
    run = function(w, op, p) {
      keys <- model_source_arg(op$src, p, w)
      values <- model_values_arg(op$values, p)
      switch(op$how,
        "[<-" = w$m[keys] <- values,
        mset = hashmap_mset(w$m, keys, values),
        new = w$m <- hashmap(keys, values))
      NULL
    },
    expect = function(mo, op, p) {
      keys <- model_source_keys(op$src, p)
      if (op$how == "new") mo$map <- model_new()
      values <- model_values(op$values, p, length(keys))
      for (j in seq_along(keys)) mo$map <- model_set(mo$map, keys[[j]], values[[j]])
      model_ok(mo)
    }
  ),
  mget = model_step(3,
    draw = function(p) list(src = model_draw_source(p), default = model_draw_value(p),
                            how = sample(c("[", "mget", "default", "vector", "vector_na"), 1L,
                                         prob = c(1, 1, 1, 0.5, 0.5))),
    run = function(w, op, p) {
      keys <- model_source_arg(op$src, p, w)
      switch(op$how,
        "[" = w$m[keys],
        mget = hashmap_mget(w$m, keys),
        default = hashmap_mget(w$m, keys, default = p$values[[op$default]]),
        vector = hashmap_mget(w$m, keys, as_vector = TRUE),
        vector_na = hashmap_mget(w$m, keys, default = NA, as_vector = TRUE))
    },
    expect = function(mo, op, p) {
      keys <- model_source_keys(op$src, p)
      arg <- if (op$src$kind == "vector") p$vectors[[op$src$group]][op$src$idx]
      if (startsWith(op$how, "vector")) return(model_mget_vector(mo, keys, op$how == "vector_na", arg))
      default <- if (op$how == "default") p$values[[op$default]]
      got <- lapply(keys, function(k) model_get(mo$map, k, default))
      if (is.character(arg)) names(got) <- arg
      model_ok(mo, got)
    }
  ),
  mhas = model_step(2,
    draw = function(p) list(src = model_draw_source(p)),
    run = function(w, op, p) hashmap_mhas(w$m, model_source_arg(op$src, p, w)),
    expect = function(mo, op, p) {
      model_ok(mo, vapply(model_source_keys(op$src, p), function(k) model_find(mo$map, k) > 0L,
                          logical(1)))
    }
  ),
  mdelete = model_step(2,
    draw = function(p) list(src = model_draw_source(p, most = 8L)),
    run = function(w, op, p) hashmap_mdelete(w$m, model_source_arg(op$src, p, w)),
    expect = function(mo, op, p) {
      keys <- model_source_keys(op$src, p)
      # Each key's presence before the call, repeats included.
      was <- vapply(keys, function(k) model_find(mo$map, k) > 0L, logical(1))
      for (k in keys) mo$map <- model_delete(mo$map, k)
      model_ok(mo, was)
    }
  ),
  count = model_step(4,
    draw = function(p) list(src = model_draw_source(p, most = 8L), by = sample(names(model_by), 1L)),
    run = function(w, op, p) {
      keys <- model_source_arg(op$src, p, w)
      by <- model_count_by(op$by, length(keys))
      if (op$by == "one") hashmap_count(w$m, keys) else hashmap_count(w$m, keys, by = by)
      NULL
    },
    expect = function(mo, op, p) {
      keys <- model_source_keys(op$src, p)
      counted <- model_count(mo$map, keys, model_count_by(op$by, length(keys)))
      if (is.null(counted)) return(model_refused("corvelle_error_argument"))
      mo$map <- counted
      model_ok(mo)
    },
    fault = function(op, mo, p) {
      if (model_tibble_rewrites(op$src, p)) return("item_04_tibble_count")
      if (!is.null(why <- model_names_malformed(model_source_keys(op$src, p)))) return(why)
      for (k in model_source_keys(op$src, p)) {
        i <- model_find(mo$map, k)
        if (i > 0L && !is.null(attributes(mo$map$values[[i]]))) return("item_08_count_drops_attributes")
      }
      NULL
    }
  ),
  merge = model_step(3,
    draw = function(p) {
      src <- model_draw_source(p)
      list(src = src, values = model_draw_values(p, model_source_size(src)),
           how = sample(c("overwrite", "keep", "combine"), 1L, prob = c(1, 1, 2)),
           combine = sample(names(model_combines), 1L), self = runif(1) < 0.1)
    },
    run = function(w, op, p) {
      other <- if (op$self) w$m else hashmap(model_source_arg(op$src, p, w), model_values_arg(op$values, p))
      switch(op$how,
        overwrite = hashmap_merge(w$m, other),
        keep = hashmap_merge(w$m, other, overwrite = FALSE),
        combine = hashmap_merge(w$m, other, combine = model_combines[[op$combine]]))
      NULL
    },
    expect = function(mo, op, p) {
      other <- if (op$self) mo$map else {
        keys <- model_source_keys(op$src, p)
        model_of(keys, model_values(op$values, p, length(keys)))
      }
      merged <- mo$map
      for (j in seq_along(other$keys)) {
        key <- other$keys[[j]]
        new <- other$values[[j]]
        i <- model_find(mo$map, key)
        if (op$how == "combine" && i > 0L) {
          new <- tryCatch(model_combines[[op$combine]](mo$map$values[[i]], new),
                          model_user_error = function(e) e)
          if (inherits(new, "model_user_error")) return(model_refused("model_user_error"))
        }
        merged <- model_set(merged, key, new, op$how != "keep")
      }
      mo$map <- merged
      model_ok(mo)
    }
  ),
  update = model_step(2,
    draw = function(p) list(key = model_draw_key(p), f = sample(names(model_updates), 1L),
                            default = if (runif(1) < 0.5) model_draw_value(p) else NA),
    run = function(w, op, p) {
      f <- model_updates[[op$f]]
      if (is.na(op$default)) hashmap_update(w$m, p$keys[[op$key]], f)
      else hashmap_update(w$m, p$keys[[op$key]], f, default = p$values[[op$default]])
    },
    expect = function(mo, op, p) {
      key <- p$keys[[op$key]]
      old <- model_get(mo$map, key, if (!is.na(op$default)) p$values[[op$default]])
      new <- tryCatch(model_updates[[op$f]](old), model_user_error = function(e) e)
      if (inherits(new, "model_user_error")) return(model_refused("model_user_error"))
      mo$map <- model_set(mo$map, key, new)
      model_ok(mo, new)
    }
  ),
  pop = model_step(2,
    draw = function(p) list(key = model_draw_key(p),
                            default = if (runif(1) < 0.5) model_draw_value(p) else NA),
    run = function(w, op, p) {
      if (is.na(op$default)) hashmap_pop(w$m, p$keys[[op$key]])
      else hashmap_pop(w$m, p$keys[[op$key]], default = p$values[[op$default]])
    },
    expect = function(mo, op, p) {
      key <- p$keys[[op$key]]
      if (model_find(mo$map, key) == 0L) {
        if (is.na(op$default)) return(model_refused("corvelle_error_missing_key"))
        return(model_ok(mo, p$values[[op$default]]))
      }
      value <- model_get(mo$map, key)
      mo$map <- model_delete(mo$map, key)
      model_ok(mo, value)
    },
    fault = function(op, mo, p) if (is.na(op$default)) model_names_malformed(p$keys[op$key])
  ),
  # The value is evaluated only for an absent key, and may itself store
  # into the map (a memoised recursion does).
  get_or_set = model_step(2,
    draw = function(p) list(key = model_draw_key(p), value = model_draw_value(p),
                            inner = if (runif(1) < 0.3) model_draw_key(p) else NA),
    run = function(w, op, p) {
      evaluated <- 0L
      got <- hashmap_get_or_set(w$m, p$keys[[op$key]], {
        evaluated <- evaluated + 1L
        if (!is.na(op$inner)) w$m[[p$keys[[op$inner]]]] <- "inner"
        p$values[[op$value]]
      })
      list(got, evaluated)
    },
    expect = function(mo, op, p) {
      key <- p$keys[[op$key]]
      if (model_find(mo$map, key) > 0L) return(model_ok(mo, list(model_get(mo$map, key), 0L)))
      if (!is.na(op$inner)) mo$map <- model_set(mo$map, p$keys[[op$inner]], "inner")
      mo$map <- model_set(mo$map, key, p$values[[op$value]])
      model_ok(mo, list(p$values[[op$value]], 1L))
    }
  ),
  # A function memoised in the world's map: its key is list(argument), and
  # its body runs (and stores) only when that key is absent; a body that
  # fails stores nothing.
  memoise = model_step(1,
    draw = function(p) list(key = model_draw_key(p), value = model_draw_value(p), fails = runif(1) < 0.2),
    run = function(w, op, p) {
      runs <- 0L
      g <- hashmap_memoise(function(x) {
        runs <<- runs + 1L
        if (op$fails) model_user_error()
        p$values[[op$value]]
      }, map = w$m)
      got <- tryCatch(g(p$keys[[op$key]]), model_user_error = function(e) "failed")
      list(got, runs)
    },
    expect = function(mo, op, p) {
      key <- list(p$keys[[op$key]])
      if (model_find(mo$map, key) > 0L) return(model_ok(mo, list(model_get(mo$map, key), 0L)))
      if (op$fails) return(model_ok(mo, list("failed", 1L)))
      mo$map <- model_set(mo$map, key, p$values[[op$value]])
      model_ok(mo, list(p$values[[op$value]], 1L))
    }
  ),
  refill = model_step(1,
    draw = function(p) {
      src <- model_draw_source(p, most = 10L)
      list(src = src, values = model_draw_values(p, model_source_size(src)))
    },
    run = function(w, op, p) {
      hashmap_refill(w$m, model_source_arg(op$src, p, w), model_values_arg(op$values, p))
      NULL
    },
    expect = function(mo, op, p) {
      keys <- model_source_keys(op$src, p)
      mo$map <- model_of(keys, model_values(op$values, p, length(keys)))
      # rows() is taken, one key per row, or refused.
      model_ok(mo, or_refused = if (op$src$kind == "rows") "corvelle_error_argument")
    },
    fault = function(op, mo, p) if (op$src$kind == "rows") "item_03_refill_rows"
  ),
  filter = model_step(1,
    draw = function(p) list(f = sample(names(model_filters), 1L), keep = runif(1) < 0.3),
    run = function(w, op, p) {
      m <- w$m
      kept <- hashmap_filter(m, function(key, value) model_filters[[op$f]](key, value, m))
      if (op$keep) w$m <- kept
      kept
    },
    expect = function(mo, op, p) {
      keep <- logical(length(mo$map$keys))
      for (i in seq_along(keep)) {
        keep[i] <- model_filters[[op$f]](mo$map$keys[[i]], mo$map$values[[i]], NULL)
        if (is.na(keep[i])) return(model_refused("corvelle_error_argument"))
      }
      kept <- list(keys = mo$map$keys[keep], values = mo$map$values[keep])
      if (op$keep) mo$map <- kept
      model_ok(mo, check = function(got, w) model_mismatch(got, kept))
    }
  ),
  invert = model_step(0.5,
    draw = function(p) list(mode = sample(c("first", "stack"), 1L)),
    run = function(w, op, p) hashmap_invert(w$m, op$mode),
    expect = function(mo, op, p) model_ok(mo, check = function(inverted, w) model_invert_problem(inverted, w$m, op$mode))
  ),
  clear = model_step(0.2,
    draw = function(p) list(),
    run = function(w, op, p) hashmap_clear(w$m),
    expect = function(mo, op, p) {
      mo$map <- model_new()
      model_ok(mo)
    }
  ),
  copy = model_step(0.5,
    draw = function(p) list(keep = runif(1) < 0.5),
    run = function(w, op, p) {
      copy <- hashmap_copy(w$m)
      if (op$keep) w$m <- copy
      copy
    },
    expect = function(mo, op, p) model_ok(mo, check = function(copy, w) model_mismatch(copy, mo$map))
  ),
  # Saved and read with the models in one stream, so that the references
  # among the keys are read back as the same new objects on both sides.
  restore = model_step(0.3,
    draw = function(p) list(),
    run = function(w, op, p) list(w$m, w$s),
    expect = function(mo, op, p) {
      model_ok(mo, check = function(got, w) {
        back <- unserialize(serialize(list(got, mo), NULL))
        problem <- model_mismatch(back[[1L]][[1L]], back[[2L]]$map)
        if (is.null(problem)) problem <- model_set_mismatch(back[[1L]][[2L]], back[[2L]]$set)
        if (!is.null(problem)) paste("after a save and read:", problem)
      })
    }
  ),
  # Rebuilt from its listing, or from a named list of its string entries.
  as_hashmap = model_step(0.3,
    draw = function(p) list(from = sample(c("entries", "named"), 1L), keep = runif(1) < 0.5),
    run = function(w, op, p) {
      built <- if (op$from == "entries") as_hashmap(hashmap_entries(w$m)) else {
        entries <- hashmap_entries(w$m)
        strings <- vapply(entries$keys, function(k) is.character(k) && length(k) == 1L && is.null(attributes(k)) &&
                            !is.na(k) && nzchar(k), logical(1))
        named <- entries$values[strings]
        names(named) <- unlist(entries$keys[strings])
        as_hashmap(named)
      }
      if (op$keep && op$from == "entries") w$m <- built
      built
    },
    expect = function(mo, op, p) {
      want <- mo$map
      if (op$from == "named") {
        strings <- vapply(want$keys, function(k) is.character(k) && length(k) == 1L && is.null(attributes(k)) &&
                            !is.na(k) && nzchar(k), logical(1))
        want <- list(keys = lapply(want$keys[strings], enc2utf8), values = want$values[strings])
      }
      model_ok(mo, check = function(built, w) model_mismatch(built, want))
    }
  ),
  # A walk meets every entry once, in the listing's order.
  each = model_step(0.3,
    draw = function(p) list(),
    run = function(w, op, p) {
      walked <- list(keys = list(), values = list())
      hashmap_each(w$m, function(key, value) {
        walked$keys[length(walked$keys) + 1L] <<- list(key)
        walked$values[length(walked$values) + 1L] <<- list(value)
      })
      walked
    },
    expect = function(mo, op, p) model_ok(mo, check = function(walked, w) {
      if (!identical(walked, hashmap_entries(w$m))) "hashmap_each() walked other entries than the listing"
    })
  ),
  # The verbs on a frame's rows alone, against the rows' keys.
  rows_verbs = model_step(1,
    draw = function(p) list(frame = model_draw_frame(p)),
    run = function(w, op, p) {
      df <- model_frame(op$frame, p)
      counted <- rows_count(df)
      n <- counted[["n"]]
      counted[["n"]] <- NULL
      list(rows_first(df), rows_duplicated(df), n, model_row_keys(counted))
    },
    expect = function(mo, op, p) {
      keys <- model_row_keys(model_frame(op$frame, p))
      first <- vapply(keys, function(k) which(vapply(keys, model_same_key, logical(1), k))[[1L]], integer(1))
      leaders <- which(first == seq_along(first))
      model_ok(mo, list(first, first != seq_along(first), tabulate(first, length(first))[leaders],
                        c(keys[leaders])))
    }
  ),
  rows_as_one_key = model_step(0.5,
    draw = function(p) list(frame = model_draw_frame(p), verb = sample(names(model_single_key_verbs), 1L)),
    run = function(w, op, p) {
      m <- w$m
      model_single_key_verbs[[op$verb]](m, w$s, rows(model_frame(op$frame, p)))
    },
    expect = function(mo, op, p) model_refused("corvelle_error_argument"),
    fault = function(op, mo, p) "item_01_rows_as_one_key"
  ),
  # The session's character type changes under the map, which neither
  # splits nor merges its entries (model_run() puts the original back).
  locale = model_step(0.3,
    draw = function(p) list(ctype = sample(c("C", "original"), 1L)),
    run = function(w, op, p) {
      Sys.setlocale("LC_CTYPE", if (op$ctype == "C") "C" else w$ctype)
      NULL
    },
    expect = function(mo, op, p) model_ok(mo)
  ),
  gc = model_step(0.5,
    draw = function(p) list(full = runif(1) < 0.5),
    run = function(w, op, p) {
      gc(full = op$full)
      NULL
    },
    expect = function(mo, op, p) model_ok(mo)
  ),

  # The set: its own verbs, the set algebra and its operands.
  set_add = model_step(2,
    draw = function(p) list(key = model_draw_key(p), how = sample(c("add", "remove", "has"), 1L)),
    run = function(w, op, p) {
      key <- p$keys[[op$key]]
      switch(op$how,
        add = {
          hashset_add(w$s, key)
          NULL
        },
        remove = hashset_remove(w$s, key),
        has = hashset_has(w$s, key))
    },
    expect = function(mo, op, p) {
      key <- p$keys[[op$key]]
      present <- model_find(mo$set, key) > 0L
      switch(op$how,
        add = {
          mo$set <- model_set(mo$set, key, TRUE, overwrite = FALSE)
          model_ok(mo)
        },
        remove = {
          mo$set <- model_delete(mo$set, key)
          model_ok(mo, present)
        },
        has = model_ok(mo, present))
    }
  ),
  set_bulk = model_step(3,
    draw = function(p) list(src = model_draw_source(p), how = sample(c("madd", "mhas", "mremove", "new"), 1L)),
    run = function(w, op, p) {
      elements <- model_source_arg(op$src, p, w)
      switch(op$how,
        madd = hashset_madd(w$s, elements),
        mhas = return(hashset_mhas(w$s, elements)),
        mremove = hashset_mremove(w$s, elements),
        new = w$s <- hashset(elements))
      NULL
    },
    expect = function(mo, op, p) {
      keys <- model_source_keys(op$src, p)
      switch(op$how,
        madd = mo$set <- model_of(c(mo$set$keys, keys), rep(list(TRUE), length(mo$set$keys) + length(keys))),
        mhas = return(model_ok(mo, vapply(keys, function(k) model_find(mo$set, k) > 0L, logical(1)))),
        mremove = for (k in keys) mo$set <- model_delete(mo$set, k),
        new = mo$set <- model_of(keys, rep(list(TRUE), length(keys))))
      model_ok(mo)
    }
  ),
  set_algebra = model_step(2,
    draw = function(p) list(verb = sample(c("union", "intersect", "diff", "symdiff", "is_subset", "equal"), 1L),
                            operand = sample(c("set", "self", "collection", "map"), 1L, prob = c(3, 1, 3, 0.3)),
                            src = model_draw_source(p), keep = runif(1) < 0.4),
    run = function(w, op, p) {
      y <- switch(op$operand,
        set = hashset(model_source_arg(op$src, p, w)),
        self = w$s,
        collection = model_source_arg(op$src, p, w),
        map = w$m)
      result <- switch(op$verb,
        union = hashset_union(w$s, y),
        intersect = hashset_intersect(w$s, y),
        diff = hashset_diff(w$s, y),
        symdiff = hashset_symdiff(w$s, y),
        is_subset = hashset_is_subset(w$s, y),
        equal = hashset_equal(w$s, y))
      if (op$keep && is_hashset(result)) w$s <- result
      result
    },
    expect = function(mo, op, p) {
      if (op$operand == "map") return(model_refused("corvelle_error_argument"))
      y <- if (op$operand == "self") mo$set$keys else model_source_keys(op$src, p)
      x <- mo$set$keys
      in_y <- vapply(x, function(k) any(vapply(y, model_same_key, logical(1), k)), logical(1))
      in_x <- vapply(y, function(k) any(vapply(x, model_same_key, logical(1), k)), logical(1))
      if (op$verb == "is_subset") return(model_ok(mo, all(in_y)))
      if (op$verb == "equal") return(model_ok(mo, all(in_y) && all(in_x)))
      keys <- switch(op$verb, union = c(x, y), intersect = x[in_y], diff = x[!in_y],
                     symdiff = c(x[!in_y], y[!in_x]))
      result <- model_of(keys, rep(list(TRUE), length(keys)))
      if (op$keep) mo$set <- result
      model_ok(mo, check = function(got, w) model_set_mismatch(got, result))
    }
  ),
  set_whole = model_step(0.5,
    draw = function(p) list(how = sample(c("copy", "clear"), 1L, prob = c(3, 1))),
    run = function(w, op, p) {
      if (op$how == "clear") hashset_clear(w$s) else w$s <- hashset_copy(w$s)
      NULL
    },
    expect = function(mo, op, p) {
      if (op$how == "clear") mo$set <- model_new()
      model_ok(mo)
    }
  )
)

# hashmap_mget(as_vector = TRUE): one element per key, each the key's value
# (with default = NA, an NA for an absent key), or a classed refusal when
# the values are not single values of one type and class. An absent key
# without a default is always refused.
model_mget_vector <- function(mo, keys, na_default, arg) {
  absent <- vapply(keys, function(k) model_find(mo$map, k) == 0L, logical(1))
  if (any(absent) && !na_default) return(model_refused("corvelle_error_argument"))
  values <- lapply(keys, function(k) model_get(mo$map, k))
  check <- function(got, w) {
    if (!is.atomic(got) || length(got) != length(keys)) return("mget as a vector has not one element per key")
    if (!identical(names(got), if (is.character(arg)) arg)) return("mget as a vector has other names")
    elements <- model_elements_of(unname(got))
    if (!all(vapply(elements[absent], is.na, logical(1)))) return("mget as a vector has no NA for an absent key")
    present <- values[!absent]
    if (!identical(elements[!absent], present) && !model_items_meet(present, "item_06_vector_not_items") &&
        !model_items_meet(present, "new_01_classed_scalars")) {
      return("mget as a vector has elements that are not the values")
    }
    NULL
  }
  model_ok(mo, check = check, or_refused = "corvelle_error_argument")
}

# One random step, as a list the runner interprets.
model_random_op <- function(p) {
  weights <- vapply(model_steps, `[[`, numeric(1), "weight")
  kind <- sample(names(model_steps), 1L, prob = weights)
  c(list(op = kind), model_steps[[kind]]$draw(p))
}

describe_op <- function(op) {
  args <- vapply(op[-1], function(x) paste(deparse(x, width.cutoff = 500L), collapse = ""), "")
  paste0(op$op, "(", paste(names(args), args, sep = " = ", collapse = ", "), ")")
}

# ---- the checks after every step

# Whether items that a listing fails on meet a known fault.
model_items_meet <- function(items, fault) {
  if (!model_fault_on(fault)) return(FALSE)
  scalars <- vapply(items, function(v) is.atomic(v) && length(v) == 1L, logical(1))
  switch(fault,
    # a plain attribute or names on a scalar item
    item_06_vector_not_items = any(vapply(items[scalars], function(v) {
      length(setdiff(names(attributes(v)), c("class", "levels", "tzone", "units"))) > 0L
    }, logical(1))),
    # scalars of a class whose as.list() elements lose it
    new_01_classed_scalars = any(vapply(items[scalars], function(v) {
      is.object(v) && !inherits(v, c("factor", "Date", "POSIXct", "difftime"))
    }, logical(1))),
    # scalars of one type and class whose attributes differ
    item_05_data_frame_combines = length(items) > 0L && all(scalars) && !is.null(oldClass(items[[1L]])) &&
      length(unique(lapply(items, attributes))) > 1L &&
      length(unique(lapply(items, function(v) c(typeof(v), oldClass(v))))) == 1L,
    # a factor whose code is outside its levels, or factors among items of
    # other kinds ("adding class "factor" to an invalid object")
    item_07_malformed_factor = {
      factors <- vapply(items, is.factor, logical(1))
      any(factors) && (!all(factors) || any(vapply(items[factors], model_malformed_factor, logical(1))))
    }
  )
}

model_malformed_factor <- function(v) {
  is.factor(v) && any(unclass(v) > length(levels(v)) | unclass(v) < 1L, na.rm = TRUE)
}

# An error message that describes a malformed factor key fails (38.7).
model_names_malformed <- function(keys) {
  if (any(vapply(keys, model_malformed_factor, logical(1)))) "item_07_malformed_factor"
}

# The elements of a vector as the bulk verbs read them, or of a list column.
model_elements_of <- function(column) {
  if (is.list(column)) `attributes<-`(column, NULL) else unname(as.list(column))
}

# A listing as one vector (`listing`, a function) gives back its items, each
# element identical to its item, or refuses with a classed error.
model_vector_problem <- function(items, listing, what) {
  flat <- tryCatch(listing(), error = function(e) e)
  if (inherits(flat, "error")) {
    if (inherits(flat, "corvelle_error") || model_items_meet(items, "item_07_malformed_factor")) return(NULL)
    return(sprintf("the %s listing as a vector failed without a Corvelle class: %s", what,
                   conditionMessage(flat)))
  }
  if (!is.atomic(flat) || length(flat) != length(items)) {
    return(sprintf("the %s listing as a vector has %d elements for %d items", what, length(flat), length(items)))
  }
  if (!identical(model_elements_of(flat), items) && !model_items_meet(items, "item_06_vector_not_items") &&
      !model_items_meet(items, "new_01_classed_scalars")) {
    return(sprintf("the %s listing as a vector has elements that are not its items", what))
  }
  NULL
}

model_listing_problem <- function(m) {
  entries <- hashmap_entries(m)
  if (length(m) != length(entries$keys)) {
    return(sprintf("length() %d, %d listed keys", length(m), length(entries$keys)))
  }
  if (!identical(entries$keys, hashmap_keys(m)) || !identical(entries$values, hashmap_values(m))) {
    return("hashmap_entries() disagrees with hashmap_keys()/hashmap_values()")
  }
  # Every listed key finds its entry, one by one and all at once.
  for (i in seq_along(entries$keys)) {
    if (!identical(hashmap_get(m, entries$keys[[i]]), entries$values[[i]])) {
      return(sprintf("listed key %d does not find its value", i))
    }
  }
  if (!identical(hashmap_mget(m, entries$keys), entries$values)) return("listed keys, looked up at once, find other values")
  why <- model_vector_problem(entries$keys, function() hashmap_keys(m, as_vector = TRUE), "key")
  if (is.null(why)) why <- model_vector_problem(entries$values, function() hashmap_values(m, as_vector = TRUE), "value")
  if (!is.null(why)) return(why)
  flat <- tryCatch(hashmap_keys(m, as_vector = TRUE), error = function(e) NULL)
  if (!is.null(flat) && !model_items_meet(entries$keys, "item_06_vector_not_items") &&
      !model_items_meet(entries$keys, "new_01_classed_scalars") &&
      !identical(unname(hashmap_mget(m, flat)), entries$values)) {
    return("the keys listed as a vector do not find their values")
  }
  why <- model_frame_problem(m, entries)
  if (!is.null(why)) return(why)
  sorted <- tryCatch(hashmap_entries(m, sort = TRUE), error = function(e) e)
  if (inherits(sorted, "error")) {
    if (!inherits(sorted, "corvelle_error") && !model_items_meet(entries$keys, "item_07_malformed_factor")) {
      return(paste("a sorted listing failed without a Corvelle class:", conditionMessage(sorted)))
    }
  } else if (length(sorted$keys) != length(entries$keys) ||
             !identical(hashmap_mget(m, sorted$keys), sorted$values) ||
             length(hashset(sorted$keys)) != length(entries$keys)) {
    return("the sorted listing is not the entries in another order")
  }
  shown <- tryCatch(format(m), error = function(e) e)
  if (inherits(shown, "error") && !model_items_meet(c(entries$keys, entries$values), "item_07_malformed_factor")) {
    return(paste("printing the map failed:", conditionMessage(shown)))
  }
  NULL
}

# as.data.frame(): one row per entry whose key column finds each row's value
# and whose columns hold the items, or a classed refusal.
model_frame_problem <- function(m, entries) {
  d <- tryCatch(as.data.frame(m), error = function(e) e)
  everything <- c(entries$keys, entries$values)
  if (inherits(d, "error")) {
    if (inherits(d, "corvelle_error") || model_items_meet(everything, "item_07_malformed_factor")) return(NULL)
    return(paste("as.data.frame() failed without a Corvelle class:", conditionMessage(d)))
  }
  if (nrow(d) != length(entries$keys)) return(sprintf("as.data.frame() has %d rows for %d entries", nrow(d), length(entries$keys)))
  excused <- function(items) {
    model_items_meet(items, "item_05_data_frame_combines") || model_items_meet(items, "item_06_vector_not_items") ||
      model_items_meet(items, "new_01_classed_scalars")
  }
  if (!excused(entries$keys)) {
    if (!identical(model_elements_of(d$key), entries$keys)) return("as.data.frame()'s key column does not hold the keys")
    if (!identical(unname(hashmap_mget(m, d$key)), entries$values)) {
      return("as.data.frame()'s key column does not find the values")
    }
  }
  if (!excused(entries$values) && !identical(model_elements_of(d$value), entries$values)) {
    return("as.data.frame()'s value column does not hold the values")
  }
  NULL
}

# The map holds exactly the model's pairs.
model_mismatch <- function(m, model) {
  if (length(m) != length(model$keys)) {
    return(sprintf("length %d, model %d", length(m), length(model$keys)))
  }
  for (i in seq_along(model$keys)) {
    key <- model$keys[[i]]
    if (!isTRUE(hashmap_mhas(m, list(key)))) return(sprintf("model key %d not found", i))
    if (!identical(m[[key]], model$values[[i]])) return(sprintf("model key %d has another value", i))
  }
  for (key in hashmap_keys(m)) {
    if (model_find(model, key) == 0L) return("a listed key is not in the model")
  }
  NULL
}

model_set_mismatch <- function(s, model) {
  if (length(s) != length(model$keys)) return(sprintf("set length %d, model %d", length(s), length(model$keys)))
  if (length(model$keys) && !all(hashset_mhas(s, model$keys))) return("a model element is not in the set")
  elements <- hashset_elements(s)
  for (e in elements) if (model_find(model, e) == 0L) return("a listed element is not in the model")
  if (!all(hashset_mhas(s, elements))) return("a listed element is not found")
  model_vector_problem(elements, function() hashset_elements(s, as_vector = TRUE), "element")
}

model_invert_problem <- function(inverted, m, mode) {
  listed <- hashmap_entries(m)
  distinct <- list()
  for (v in listed$values) if (!any(vapply(distinct, model_same_key, logical(1), v))) distinct <- c(distinct, list(v))
  if (length(inverted) != length(distinct)) return("invert: wrong number of entries")
  for (v in distinct) {
    holders <- listed$keys[vapply(listed$values, model_same_key, logical(1), v)]
    want <- if (mode == "stack" && length(holders) > 1L) holders else holders[[1L]]
    if (!identical(inverted[[v]], want)) return("invert: wrong keys for a value")
  }
  NULL
}

# What the package hands out never changes in place while a user holds it:
# each such object is kept with its serialized bytes, checked after every
# step. (A rows() object fills caches in place: 38.1.)
model_hand_out <- function(w, object, what) {
  if (what == "a rows() object" && model_fault_on("item_01_rows_as_one_key")) return(invisible())
  w$handed[[length(w$handed) + 1L]] <- list(object = object, bytes = model_bytes(object), what = what)
  invisible()
}

model_handed_problem <- function(w) {
  for (h in w$handed) {
    if (!identical(model_bytes(h$object), h$bytes)) return(paste(h$what, "changed in place"))
  }
  NULL
}

# An object's serialized bytes, without the stream's header (which names
# the session's encoding, which a step may change).
model_bytes <- function(x) {
  bytes <- serialize(x, NULL, xdr = FALSE)
  bytes[-seq_len(18L + readBin(bytes[15:18], "integer"))]
}

model_world_problem <- function(w, mo) {
  why <- model_handed_problem(w)
  # The keys listed after the step before are checked above; this step's
  # take their place. (Values are what the user stored, handed back.)
  w$handed <- Filter(function(h) h$what != "a listing", w$handed)
  model_hand_out(w, list(hashmap_keys(w$m), hashset_elements(w$s)), "a listing")
  if (!is.null(why)) return(why)
  why <- model_mismatch(w$m, mo$map)
  if (is.null(why)) why <- model_listing_problem(w$m)
  if (is.null(why)) why <- model_set_mismatch(w$s, mo$set)
  why
}

# ---- the runner

# Applies one step to the world and the models. Returns list(models, problem,
# ran): `ran` is FALSE for a step left out for a known fault.
model_apply <- function(w, mo, op, p) {
  kind <- model_steps[[op$op]]
  if (!is.null(kind$fault) && model_fault_on(kind$fault(op, mo, p))) {
    return(list(models = mo, problem = NULL, ran = FALSE))
  }
  expected <- kind$expect(mo, op, p)
  # CORVELLE_MODEL_TORTURE runs each verb (not the checks) under gctorture.
  run <- function() {
    if (nzchar(Sys.getenv("CORVELLE_MODEL_TORTURE"))) {
      gctorture(TRUE)
      on.exit(gctorture(FALSE))
    }
    kind$run(w, op, p)
  }
  warned <- NULL
  observed <- withCallingHandlers(
    tryCatch(list(value = run()), error = function(e) list(error = e)),
    warning = function(wn) {
      warned <<- c(warned, conditionMessage(wn))
      invokeRestart("muffleWarning")
    }
  )
  problem <- NULL
  if (!is.null(warned)) problem <- paste("unexpected warning:", warned[[1L]])
  refusal <- c(expected$refused, expected$or_refused)
  if (!is.null(observed$error)) {
    e <- observed$error
    if (is.null(refusal) || !inherits(e, refusal)) {
      problem <- sprintf("unexpected error (%s): %s", class(e)[[1L]], conditionMessage(e))
    }
  } else if (!is.null(expected$refused)) {
    problem <- sprintf("no error, where one of class %s was due", expected$refused)
  } else {
    if (expected$compare && !identical(observed$value, expected$result)) problem <- "the verb returned another result"
    if (is.null(problem) && !is.null(expected$check)) problem <- expected$check(observed$value, w)
    mo <- expected$models
  }
  if (is.null(problem)) problem <- model_world_problem(w, mo)
  list(models = mo, problem = problem, ran = TRUE)
}

model_world <- function() {
  w <- new.env(parent = emptyenv())
  w$m <- hashmap()
  w$s <- hashset()
  w$rows <- list()
  w$ctype <- Sys.getlocale("LC_CTYPE")
  w$handed <- list()
  w
}

# Runs ops against a fresh world and the model; returns list(step, problem)
# for the first step after which they disagree, or NULL. `ran` (an
# environment, if given) counts the steps of each kind that ran.
model_run <- function(ops, p, ran = NULL) {
  w <- model_world()
  on.exit(Sys.setlocale("LC_CTYPE", w$ctype), add = TRUE)
  mo <- list(map = model_new(), set = model_new())
  for (step in seq_along(ops)) {
    op <- ops[[step]]
    out <- tryCatch(model_apply(w, mo, op, p),
                    error = function(e) list(problem = paste("the model test itself failed:", conditionMessage(e))))
    if (!is.null(out$problem)) return(list(step = step, problem = out$problem))
    mo <- out$models
    if (!is.null(ran) && out$ran) {
      ran$kinds[[op$op]] <- (if (is.null(ran$kinds[[op$op]])) 0L else ran$kinds[[op$op]]) + 1L
      if (!is.null(op$src)) ran$sources[[op$src$kind]] <- TRUE
    }
  }
  NULL
}

# Drops operations one at a time while the failure persists.
model_shrink <- function(ops, p) {
  failure <- model_run(ops, p)
  ops <- ops[seq_len(failure$step)]
  repeat {
    shrunk <- FALSE
    for (i in rev(seq_along(ops))) {
      candidate <- ops[-i]
      again <- model_run(candidate, p)
      if (!is.null(again)) {
        ops <- candidate[seq_len(again$step)]
        shrunk <- TRUE
        break
      }
    }
    if (!shrunk) return(ops)
  }
}
