# A plain-R reference model of a map, and a seeded generator of operation
# sequences to run against both it and the package.

# The same key, by the package's rules: R's own identical().
model_same_key <- function(a, b) identical(a, b)

model_new <- function() list(keys = list(), values = list())

model_find <- function(model, key) {
  for (i in seq_along(model$keys)) if (model_same_key(model$keys[[i]], key)) return(i)
  0L
}

model_set <- function(model, key, value) {
  i <- model_find(model, key)
  if (i == 0L) {
    model$keys[length(model$keys) + 1L] <- list(key)
    model$values[length(model$values) + 1L] <- list(value)
  } else {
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

# The pool keys are drawn from: many kinds, with near-twins that must stay
# apart (1L and 1, NA and NaN, two environments alike) and twins in another
# representation that must meet (1:3 and c(1L, 2L, 3L), 0 and -0, one text
# in two encodings, a function before and after byte compilation).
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
    list(), list(1, "a"), list(list(1), list(NULL)), list(a = 1:2, b = list("x")),
    data.frame(a = 1:2, b = c("x", "y")), data.frame(a = 2:3, b = c("x", "y")),
    NULL, TRUE, FALSE, NA, as.raw(0:3), complex(real = 1, imaginary = -1),
    plain, compiled, env_key, env_twin, list(env_key), quote(f(x, y)), as.name("sym")
  )
}

model_value_pool <- function() {
  shared <- list(big = runif(2e4), text = letters)
  list(1, "value", NULL, list(1, 2), shared, shared, runif(1e5), new.env(), sum,
       data.frame(z = 1:3), NA, 1:10)
}

# One random operation, as a list the runner interprets.
model_random_op <- function(n_keys, n_values) {
  kind <- sample(c("set", "set", "set", "bulk_set", "get", "bulk_get", "has", "delete",
                   "bulk_delete", "clear", "refill", "list", "copy", "invert", "gc"),
                 1L, prob = c(3, 3, 3, 2, 2, 2, 2, 2, 1, 0.2, 0.3, 1, 0.5, 0.5, 0.5))
  some <- function(n) sample.int(n_keys, sample.int(n, 1L), replace = TRUE)
  switch(kind,
    set = list(op = "set", key = sample.int(n_keys, 1L), value = sample.int(n_values, 1L)),
    bulk_set = {
      k <- some(6)
      list(op = "bulk_set", keys = k, values = sample.int(n_values, length(k), replace = TRUE))
    },
    get = list(op = "get", key = sample.int(n_keys, 1L)),
    bulk_get = list(op = "bulk_get", keys = some(6)),
    has = list(op = "has", keys = some(6)),
    delete = list(op = "delete", keys = sample.int(n_keys, 1L)),
    bulk_delete = list(op = "delete", keys = some(8)),
    clear = list(op = "clear"),
    refill = {
      k <- some(10)
      list(op = "refill", keys = k, values = sample.int(n_values, length(k), replace = TRUE))
    },
    list = list(op = "list"),
    copy = list(op = "copy", keep = sample(c(TRUE, FALSE), 1L)),
    invert = list(op = "invert", mode = sample(c("first", "stack"), 1L)),
    gc = list(op = "gc")
  )
}

describe_op <- function(op) {
  paste0(op$op, "(", paste(vapply(op[-1], function(x) paste(x, collapse = ","), ""),
                           collapse = "; "), ")")
}

# Checks that a map holds exactly the model's pairs, and that its listings
# agree with each other. Returns NULL or a description of the difference.
model_mismatch <- function(m, model) {
  if (length(m) != length(model$keys)) {
    return(sprintf("length %d, model %d", length(m), length(model$keys)))
  }
  listed <- hashmap_entries(m)
  if (!identical(listed$keys, hashmap_keys(m)) || !identical(listed$values, hashmap_values(m))) {
    return("hashmap_entries() disagrees with hashmap_keys()/hashmap_values()")
  }
  for (i in seq_along(model$keys)) {
    key <- model$keys[[i]]
    if (!isTRUE(hashmap_mhas(m, list(key)))) return(sprintf("model key %d not found", i))
    if (!identical(m[[key]], model$values[[i]])) return(sprintf("model key %d has another value", i))
  }
  for (i in seq_along(listed$keys)) {
    if (model_find(model, listed$keys[[i]]) == 0L) return(sprintf("listed key %d not in model", i))
  }
  NULL
}

# Runs ops against a fresh map and the model; returns NULL or the index of
# the first step after which they disagree, with the difference.
model_run <- function(ops, key_pool, value_pool) {
  m <- hashmap()
  model <- model_new()
  for (step in seq_along(ops)) {
    op <- ops[[step]]
    keys <- key_pool[op$keys]
    problem <- tryCatch({
      switch(op$op,
        set = {
          m[[key_pool[[op$key]]]] <- value_pool[[op$value]]
          model <- model_set(model, key_pool[[op$key]], value_pool[[op$value]])
        },
        bulk_set = {
          m[keys] <- value_pool[op$values]
          for (j in seq_along(keys)) model <- model_set(model, keys[[j]], value_pool[[op$values[j]]])
        },
        get = {
          i <- model_find(model, key_pool[[op$key]])
          want <- if (i == 0L) NULL else model$values[[i]]
          if (!identical(m[[key_pool[[op$key]]]], want)) stop("get returned another value")
        },
        bulk_get = {
          want <- lapply(keys, function(k) {
            i <- model_find(model, k)
            if (i == 0L) NULL else model$values[[i]]
          })
          if (!identical(m[keys], want)) stop("bulk get returned other values")
        },
        has = {
          want <- vapply(keys, function(k) model_find(model, k) > 0L, logical(1))
          if (!identical(hashmap_mhas(m, keys), want)) stop("hashmap_has disagrees")
        },
        delete = {
          hashmap_mdelete(m, keys)
          for (k in keys) model <- model_delete(model, k)
        },
        clear = {
          hashmap_clear(m)
          model <- model_new()
        },
        refill = {
          hashmap_refill(m, keys, value_pool[op$values])
          model <- model_new()
          for (j in seq_along(keys)) model <- model_set(model, keys[[j]], value_pool[[op$values[j]]])
        },
        list = NULL,
        copy = {
          copy <- hashmap_copy(m)
          if (!is.null(why <- model_mismatch(copy, model))) stop("copy: ", why)
          if (op$keep) m <- copy
        },
        invert = {
          inverted <- hashmap_invert(m, op$mode)
          listed <- hashmap_entries(m)
          distinct <- list()
          for (v in listed$values) if (!any(vapply(distinct, model_same_key, logical(1), v))) distinct <- c(distinct, list(v))
          if (length(inverted) != length(distinct)) stop("invert: wrong number of entries")
          for (v in distinct) {
            holders <- listed$keys[vapply(listed$values, model_same_key, logical(1), v)]
            want <- if (op$mode == "stack" && length(holders) > 1L) holders else holders[[1L]]
            if (!identical(inverted[[v]], want)) stop("invert: wrong keys for a value")
          }
        },
        gc = gc(full = sample(c(TRUE, FALSE), 1L))
      )
      model_mismatch(m, model)
    }, error = function(e) conditionMessage(e))
    if (!is.null(problem)) return(list(step = step, problem = problem))
  }
  NULL
}

# Drops operations one at a time while the failure persists.
model_shrink <- function(ops, key_pool, value_pool) {
  failure <- model_run(ops, key_pool, value_pool)
  ops <- ops[seq_len(failure$step)]
  repeat {
    shrunk <- FALSE
    for (i in rev(seq_along(ops))) {
      candidate <- ops[-i]
      again <- model_run(candidate, key_pool, value_pool)
      if (!is.null(again)) {
        ops <- candidate[seq_len(again$step)]
        shrunk <- TRUE
        break
      }
    }
    if (!shrunk) return(ops)
  }
}
