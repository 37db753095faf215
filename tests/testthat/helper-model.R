# A plain-R reference model of a map and of a set, a table of step kinds
# (one per verb or way of calling it), and a seeded runner that applies
# random steps to the package and to the model and checks, after every
# step, that they agree and that the map's listings keep their promises.
#
# The parts: this file (the faults held back, the model, the runner),
# helper-model-pools.R (the values, vectors, frames and key sources steps
# draw from), helper-model-steps.R (the table of step kinds) and
# helper-model-checks.R (what is checked after every step).
#
# How to add a verb: add one entry to `model_steps` in helper-model-steps.R,
# made by model_step(). It needs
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

# Wrong answers known and not yet fixed, by the name a step or check gives
# in its `fault` field (issue 38's items, for the steps that proved them).
# While an entry is TRUE, the steps and checks that meet it leave it out (the
# invariant itself is written as it should hold); remove it when the fix
# merges. CORVELLE_MODEL_FIXED="item_03,item_08" (or "all") runs them as
# fixed without editing this file. None is known now.
model_known_fault <- list()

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
