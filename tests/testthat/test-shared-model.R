# Seeded random sequences of the verbs that change a shared map or take
# its keys, checked after every step against the plain-R model of
# helper-model.R. Keys and values are the model's pools less what a shared
# map refuses (references) or cannot give back identical (environments).

shared_model_ops <- list(
  set = function(m, model, k, v) {
    m[[k[[1L]]]] <- v[[1L]]
    model_set(model, k[[1L]], v[[1L]])
  },
  bulk_set = function(m, model, k, v) {
    m[k] <- v
    for (j in seq_along(k)) model <- model_set(model, k[[j]], v[[j]])
    model
  },
  keep_set = function(m, model, k, v) {
    hashmap_set(m, k[[1L]], v[[1L]], overwrite = FALSE)
    if (model_find(model, k[[1L]]) == 0L) model <- model_set(model, k[[1L]], v[[1L]])
    model
  },
  bulk_get = function(m, model, k, v) {
    want <- lapply(k, function(key) {
      i <- model_find(model, key)
      if (i == 0L) NULL else model$values[[i]]
    })
    if (!identical(unname(m[k]), want)) stop("bulk get returned other values")
    if (!identical(hashmap_mhas(m, k), vapply(k, function(key) model_find(model, key) > 0L, TRUE))) {
      stop("hashmap_mhas() disagrees")
    }
    model
  },
  delete = function(m, model, k, v) {
    hashmap_mdelete(m, k)
    for (key in k) model <- model_delete(model, key)
    model
  },
  count = function(m, model, k, v) {
    # Refused as a whole when a key holds something other than a count; a
    # count with attributes (not a class) keeps them, as `+` does. One step
    # for every element, or a weight each, added one element at a time in
    # their order: the weights are chosen so that the order shows (sums
    # past 2^53, past the largest double, of fractions).
    by <- if (length(k) > 1L && sample(2L, 1L) == 1L) {
      sample(c(1, 0.1, 3, 1e16, 1e308, -1e308), length(k), replace = TRUE)
    } else {
      sample(list(1L, 2L, 0.5, 1e308), 1L)[[1L]]
    }
    steps <- rep_len(by, length(k))
    counts <- model
    for (j in seq_along(k)) {
      i <- model_find(counts, k[[j]])
      now <- if (i == 0L) 0L else counts$values[[i]]
      if (!(is.numeric(now) && length(now) == 1L && !is.object(now) && !is.na(now))) {
        expect_error(hashmap_count(m, k, by = by), class = "corvelle_error_argument")
        return(model)
      }
      if (is.integer(now) && is.integer(by) && abs(as.double(now) + steps[[j]]) <= .Machine$integer.max) {
        total <- now + steps[[j]]
      } else {
        total <- as.double(now) + steps[[j]]
        attributes(total) <- attributes(now)
      }
      counts <- model_set(counts, k[[j]], total)
    }
    hashmap_count(m, k, by = by)
    counts
  },
  get_or_set = function(m, model, k, v) {
    i <- model_find(model, k[[1L]])
    want <- if (i == 0L) v[[1L]] else model$values[[i]]
    if (!identical(hashmap_get_or_set(m, k[[1L]], v[[1L]]), want)) stop("get_or_set returned another value")
    if (i == 0L) model_set(model, k[[1L]], v[[1L]]) else model
  },
  update = function(m, model, k, v) {
    i <- model_find(model, k[[1L]])
    old <- if (i == 0L) "none" else model$values[[i]]
    hashmap_update(m, k[[1L]], function(value) list(value), default = "none")
    model_set(model, k[[1L]], list(old))
  },
  pop = function(m, model, k, v) {
    i <- model_find(model, k[[1L]])
    want <- if (i == 0L) "absent" else model$values[[i]]
    if (!identical(hashmap_pop(m, k[[1L]], default = "absent"), want)) stop("pop returned another value")
    model_delete(model, k[[1L]])
  },
  merge = function(m, model, k, v) {
    hashmap_merge(m, hashmap(k, v))
    for (j in seq_along(k)) model <- model_set(model, k[[j]], v[[j]])
    model
  },
  refill = function(m, model, k, v) {
    hashmap_refill(m, k, v)
    model <- model_new()
    for (j in seq_along(k)) model <- model_set(model, k[[j]], v[[j]])
    model
  },
  clear = function(m, model, k, v) {
    hashmap_clear(m)
    model_new()
  }
)

test_that("random sequences of verbs on a shared map agree with the model", {
  m <- local_shared_map()
  is_reference <- function(x) is.environment(x) || (is.function(x) && !is.primitive(x)) ||
    (is.list(x) && any(vapply(x, is.environment, logical(1))))
  key_pool <- Filter(Negate(is_reference), model_key_pool())
  key_pool <- c(key_pool, list(function(x) x + 1, compiler::cmpfun(function(x) x + 1)))
  for (i in length(key_pool) - 0:1) environment(key_pool[[i]]) <- globalenv()
  value_pool <- c(Filter(Negate(is.environment), model_value_pool()),
                  list(1L, 2.5, -3L, c(a = 1), c(b = 2L), -Inf, c(a = -Inf), 1e16, 1 / 3, -0))
  weights <- c(set = 4, bulk_set = 2, keep_set = 1, bulk_get = 3, delete = 2, count = 2, get_or_set = 1,
               update = 1, pop = 1, merge = 1, refill = 0.3, clear = 0.2)
  set.seed(as.integer(Sys.getenv("CORVELLE_MODEL_SEED", "1")))
  steps <- max(50, as.numeric(Sys.getenv("CORVELLE_MODEL_STEPS", "4000")) %/% 20)
  model <- model_new()
  for (step in seq_len(steps)) {
    op <- sample(names(weights), 1L, prob = weights)
    k <- key_pool[sample.int(length(key_pool), sample.int(5, 1L), replace = TRUE)]
    v <- value_pool[sample.int(length(value_pool), length(k), replace = TRUE)]
    model <- shared_model_ops[[op]](m, model, k, v)
    problem <- model_mismatch(m, model)
    if (!is.null(problem)) {
      fail(sprintf("step %d (%s): %s", step, op, problem))
      return(invisible())
    }
  }
  succeed()
})
