# What the model test checks after every step, whatever the verb: the map
# and the set hold the model's pairs, and their listings keep their
# promises. See helper-model.R.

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
  # Whatever a listing with a malformed factor does (fails, or gives a
  # vector that R's own as.list() then refuses) is the known fault.
  if (model_items_meet(items, "item_07_malformed_factor")) return(NULL)
  flat <- tryCatch(listing(), error = function(e) e)
  if (inherits(flat, "error")) {
    if (inherits(flat, "corvelle_error")) return(NULL)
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
  # (as.list() names the values by string keys, which R 4.6's unlist()
  # cannot find among malformed factors: 38.7.)
  if (!model_items_meet(entries$keys, "item_07_malformed_factor")) {
    as_list <- tryCatch(as.list(m), error = function(e) e)
    if (inherits(as_list, "error")) return(paste("as.list() failed:", conditionMessage(as_list)))
    if (!identical(unname(as_list), entries$values)) return("as.list() gives other values than the listing")
  }
  why <- model_vector_problem(entries$keys, function() hashmap_keys(m, as_vector = TRUE), "key")
  if (is.null(why)) why <- model_vector_problem(entries$values, function() hashmap_values(m, as_vector = TRUE), "value")
  if (!is.null(why)) return(why)
  flat <- tryCatch(hashmap_keys(m, as_vector = TRUE), error = function(e) NULL)
  if (!is.null(flat) && !model_items_meet(entries$keys, "item_06_vector_not_items") &&
      !model_items_meet(entries$keys, "item_07_malformed_factor") &&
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
  if (model_items_meet(entries$keys, "item_07_malformed_factor") ||
      model_items_meet(entries$values, "item_07_malformed_factor")) {
    return(NULL)
  }
  d <- tryCatch(as.data.frame(m), error = function(e) e)
  if (inherits(d, "error")) {
    if (inherits(d, "corvelle_error")) return(NULL)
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
  if (!identical(as.list(s), elements)) return("as.list() of the set gives other elements than the listing")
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
# each such object is kept with its serialized bytes, and in a set of its
# own as part of a key, both checked after every step. A rows() object
# keeps what it learns in an environment it holds, which keys record by
# identity: its bytes are taken without that environment's contents, and
# the environment must stay the same one. (Before the fix a rows() object
# filled its caches in place: 38.1.)
model_hand_out <- function(w, object, what) {
  if (what == "a rows() object" && model_fault_on("item_01_rows_as_one_key")) return(invisible())
  w$handed[[length(w$handed) + 1L]] <- list(object = object, bytes = model_handed_bytes(object), what = what,
                                            held = hashset(list(list(object))))
  invisible()
}

model_handed_bytes <- function(x) {
  if (!inherits(x, "corvelle_rows")) return(model_bytes(x))
  parts <- unclass(x)
  caches <- parts[[length(parts)]]
  parts[[length(parts)]] <- NULL
  list(model_bytes(parts), caches)
}

model_handed_problem <- function(w) {
  for (h in w$handed) {
    if (!identical(model_handed_bytes(h$object), h$bytes)) return(paste(h$what, "changed in place"))
    if (!hashset_has(h$held, list(h$object))) return(paste("a key holding", h$what, "no longer finds its entry"))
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
