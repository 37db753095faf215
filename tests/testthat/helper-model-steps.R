# The model test's table of step kinds: one entry per verb or way of
# calling it. See helper-model.R for how to add one.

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
