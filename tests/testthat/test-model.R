# Seeded random sequences of every step kind in helper-model.R, checked after
# every step against a plain-R model. CORVELLE_MODEL_STEPS sets the total
# size (`make stress` runs a long one), CORVELLE_MODEL_SEED the first seed.

test_that("random operation sequences agree with the reference model", {
  total <- as.numeric(Sys.getenv("CORVELLE_MODEL_STEPS", "3000"))
  per_run <- 150
  p <- model_pools()
  base_seed <- as.integer(Sys.getenv("CORVELLE_MODEL_SEED", "1"))
  ran <- new.env()
  ran$kinds <- list()
  ran$sources <- list()
  for (run in seq_len(max(1, total %/% per_run))) {
    seed <- base_seed + run
    set.seed(seed)
    ops <- replicate(per_run, model_random_op(p), simplify = FALSE)
    failure <- model_run(ops, p, ran)
    if (!is.null(failure)) {
      shortest <- model_shrink(ops, p)
      fail(sprintf(paste0("seed %d, step %d: %s\nshortest sequence that fails (%d steps; numbers ",
                          "index the pools of helper-model.R):\n%s"),
                   seed, failure$step, failure$problem, length(shortest),
                   paste(vapply(shortest, describe_op, ""), collapse = "\n")))
      return(invisible())
    }
  }
  # Every step kind ran (none is always left out or always refused without
  # anyone noticing), and every key source was used.
  always_out <- names(Filter(function(kind) !is.null(kind$fault) && model_fault_on(kind$fault(NULL, NULL, NULL)),
                             model_steps[c("rows_as_one_key")]))
  expect_setequal(names(ran$kinds), setdiff(names(model_steps), always_out))
  expect_setequal(names(ran$sources), c("list", "vector", "rows"))
})
