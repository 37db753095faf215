# Memoised recursion: how deep the memoising verbs let a function recurse.

test_that("memoising verbs recurse as deep as the same verbs written in R on an environment", {
  skip_under_valgrind("under valgrind, which runs R on a stack of its own")
  # The deepest n for which f(n) returns, under the same C stack: each
  # memo is built fresh, and the shapes match (a lazy value, a function
  # of the old value) so that only the map's own cost differs.
  code <- c(
    "options(expressions = 5e5)",
    "deepest <- function(make) {",
    "  lo <- 10; hi <- 3000",
    "  while (lo < hi) {",
    "    mid <- (lo + hi + 1) %/% 2",
    "    f <- make()",
    "    if (tryCatch({ f(mid); TRUE }, error = function(e) FALSE)) lo <- mid else hi <- mid - 1",
    "  }",
    "  lo",
    "}",
    "env_get_or_set <- function(e, key, value) {",
    "  found <- e[[key]]",
    "  if (!is.null(found)) return(found)",
    "  e[[key]] <- value",
    "  value",
    "}",
    "env_update <- function(e, key, f) { e[[key]] <- f(e[[key]]) }",
    "depths <- c(",
    "  map_get_or_set = deepest(function() { m <- hashmap(); f <- function(n) if (n < 2) n else hashmap_get_or_set(m, n, f(n - 1) + f(n - 2)); f }),",
    "  env_get_or_set = deepest(function() { e <- new.env(); f <- function(n) if (n < 2) n else env_get_or_set(e, as.character(n), f(n - 1) + f(n - 2)); f }),",
    "  map_update = deepest(function() { m <- hashmap(); f <- function(n) if (n < 2) n else hashmap_update(m, n, function(v) if (is.null(v)) f(n - 1) + f(n - 2) else v); f }),",
    "  env_update = deepest(function() { e <- new.env(); f <- function(n) if (n < 2) n else env_update(e, as.character(n), function(v) if (is.null(v)) f(n - 1) + f(n - 2) else v); f })",
    ")",
    "cat(paste(names(depths), depths), sep = '\\n')"
  )
  child <- run_child(code, stack_kb = 8192)
  depth <- function(name) {
    as.numeric(sub(paste0("^", name, " "), "", grep(paste0("^", name, " "), child$output, value = TRUE)))
  }
  output <- paste(child$output, collapse = "\n")
  expect_gte(depth("map_get_or_set"), 0.95 * depth("env_get_or_set"), label = output)
  expect_gte(depth("map_update"), 0.95 * depth("env_update"), label = output)
})
