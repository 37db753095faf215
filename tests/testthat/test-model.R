# Seeded random sequences of every operation, checked after every step
# against a plain-R model. CORVELLE_MODEL_STEPS sets the total size
# (`make stress` runs a long one).

test_that("random operation sequences agree with the reference model", {
  total <- as.numeric(Sys.getenv("CORVELLE_MODEL_STEPS", "4000"))
  per_run <- 200
  key_pool <- model_key_pool()
  value_pool <- model_value_pool()
  base_seed <- as.integer(Sys.getenv("CORVELLE_MODEL_SEED", "1"))
  for (run in seq_len(max(1, total %/% per_run))) {
    seed <- base_seed + run
    set.seed(seed)
    ops <- replicate(per_run, model_random_op(length(key_pool), length(value_pool)), simplify = FALSE)
    failure <- model_run(ops, key_pool, value_pool)
    if (!is.null(failure)) {
      shortest <- model_shrink(ops, key_pool, value_pool)
      fail(sprintf(paste0("seed %d, step %d: %s\nshortest sequence that fails (%d steps; numbers ",
                          "index the key and value pools of helper-model.R):\n%s"),
                   seed, failure$step, failure$problem, length(shortest),
                   paste(vapply(shortest, describe_op, ""), collapse = "\n")))
      return(invisible())
    }
  }
  succeed()
})
