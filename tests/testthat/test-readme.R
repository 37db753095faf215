# The README's table of the whole API, against what the package exports.
# The README is in the sources only (not in the built package), so this
# runs where the tests run from the sources, as `make test` runs them.

test_that("the README's API table names every export and nothing that is not a function", {
  readme <- test_path("..", "..", "README.md")
  description <- test_path("..", "..", "DESCRIPTION")
  if (!file.exists(readme) || !file.exists(description) ||
      !identical(unname(read.dcf(description, "Package")[1, 1]), "Corvelle")) {
    skip("the README is only in the package's sources")
  }
  lines <- readLines(readme, encoding = "UTF-8")
  start <- grep("^\\| Task \\| Call \\|$", lines)
  expect_length(start, 1L)
  rows <- lines[start:length(lines)]
  rows <- rows[seq_len(match(FALSE, startsWith(rows, "|"), nomatch = length(rows) + 1L) - 1L)]
  calls <- unlist(regmatches(rows, gregexpr("`[A-Za-z_.][A-Za-z0-9_.]*\\(", rows)))
  named <- unique(substr(calls, 2L, nchar(calls) - 1L))

  exports <- sort(getNamespaceExports("Corvelle"))
  expect_identical(setdiff(exports, named), character())
  # Whatever else the table calls is R's own (length(), print(), str() ...),
  # so a misspelt or removed verb shows here.
  own <- setdiff(named, exports)
  r_own <- vapply(own, function(name) {
    is.function(get0(name, envir = asNamespace("base"))) || is.function(get0(name, envir = asNamespace("utils")))
  }, logical(1))
  expect_identical(own[!r_own], character())
})
