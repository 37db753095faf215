# Memoised recursion: how deep the memoising verbs let a function recurse.

test_that("memoising verbs recurse as deep as the same verbs written in R on an environment", {
  skip_under_valgrind("under valgrind, which runs R on a stack of its own")
  # The deepest n for which f(n) returns, under the same C stack: each
  # memo is built fresh, and the shapes match (a lazy value, a function
  # of the old value) so that only the map's own cost differs.
  child <- run_child("memo-depth", stack_kb = 8192)
  depth <- function(name) {
    as.numeric(sub(paste0("^", name, " "), "", grep(paste0("^", name, " "), child$output, value = TRUE)))
  }
  output <- paste(child$output, collapse = "\n")
  expect_gte(depth("map_get_or_set"), 0.95 * depth("env_get_or_set"), label = output)
  expect_gte(depth("map_update"), 0.95 * depth("env_update"), label = output)
})
