# Faults: memory running out while a key is serialized, R errors raised
# inside serialization, deep nesting. Each runs in a child R process, so a
# crash would show as a failed test rather than end the suite.

test_that("a key too large for memory is an R error and the map stays usable", {
  skip_on_os("windows")
  skip_under_sanitizer()
  cases <- list(
    # written by the package's own writer
    "big <- raw(6e8)",
    # written by R's serializer: an environment holding a large vector
    "big <- new.env(parent = emptyenv()); assign('x', raw(6e8), envir = big)"
  )
  for (make_big in cases) {
    child <- run_child(c(
      "m <- hashmap(list('a', 'b'), list(1, 2))",
      make_big,
      "r <- tryCatch({ m[[big]] <- 1; 'stored' }, error = function(e) conditionMessage(e))",
      "cat('single:', r, '\\n')",
      "r <- tryCatch({ m[list('c', big, 'd')] <- list(3, 4, 5); 'stored' }, error = function(e) conditionMessage(e))",
      "cat('bulk:', r, '\\n')",
      "rm(big)",
      consistent_map_check
    ), memory_limit_kb = 1500000)
    expect_identical(child$status, 0L, info = paste(child$output, collapse = "\n"))
    expect_true("OK" %in% child$output, info = paste(child$output, collapse = "\n"))
  }
})

test_that("deeply nested keys are stored or refused with an R error, never a crash", {
  child <- run_child(c(
    "m <- hashmap(list('a'), list(1))",
    "for (depth in c(1000, 5000, 100000)) {",
    "  x <- list(); for (i in seq_len(depth)) x <- list(x)",
    "  r <- tryCatch({ m[[x]] <- depth; identical(m[[x]], depth) }, error = function(e) conditionMessage(e))",
    "  cat(depth, ':', format(r), '\\n')",
    "}",
    "rm(x)",
    consistent_map_check
  ))
  expect_identical(child$status, 0L, info = paste(child$output, collapse = "\n"))
  expect_true("OK" %in% child$output, info = paste(child$output, collapse = "\n"))
  expect_true(any(grepl("^1000 : TRUE", child$output)), info = paste(child$output, collapse = "\n"))
})

test_that("a deep key hashed from deep inside R's recursion is an R error at worst", {
  child <- run_child(c(
    "m <- hashmap(list('a'), list(1))",
    "nest <- function(depth) { x <- list(); for (i in seq_len(depth)) x <- list(x); x }",
    "recurse <- function(levels, key) if (levels == 0) { m[[key]] <- 1; m[[nest(length_of(key))]] } else recurse(levels - 1, key)",
    "length_of <- function(x) { d <- 0; while (is.list(x) && length(x)) { x <- x[[1]]; d <- d + 1 }; d }",
    "for (levels in c(10, 600, 1200)) for (depth in c(300, 1990, 20000)) {",
    "  r <- tryCatch(identical(recurse(levels, nest(depth)), 1), error = function(e) conditionMessage(e))",
    "  cat(levels, depth, ':', format(r), '\\n')",
    "}",
    consistent_map_check
  ))
  output <- paste(child$output, collapse = "\n")
  expect_identical(child$status, 0L, info = output)
  expect_true("OK" %in% child$output, info = output)
  expect_true(any(grepl("^10 1990 : TRUE", child$output)), info = output)
})
