# The native library's layers, each using only those below it: R's API
# (host/), key bytes and hashing (keys/), the table (map/), then handles and
# what they hold (lifecycle, handle, persistence, at the top of src/), the
# routines R calls (routines/), and the load-time setup (registration/).
# The C++ sources are in the package's sources only, so this runs where the
# tests run from the sources, as `make test` runs them.

test_that("no native source includes a header of a layer above its own", {
  src <- test_path("..", "..", "src")
  if (!file.exists(file.path(src, "Makevars"))) skip("the C++ sources are only in the package's sources")
  ranks <- c(host = 1, keys = 2, map = 3, lifecycle = 4, handle = 5, persistence = 6, routines = 7,
             registration = 8)
  # A file's layer: its folder, or for a file at the top its own name.
  rank_of <- function(path) {
    parts <- strsplit(path, "/", fixed = TRUE)[[1]]
    layer <- if (length(parts) > 1) parts[[1]] else sub("\\.(h|cpp)$", "", parts[[1]])
    unname(ranks[layer])
  }
  files <- list.files(src, pattern = "\\.(h|cpp)$", recursive = TRUE)
  expect_false(anyNA(vapply(files, rank_of, 0)), label = "every source has a layer")
  upward <- character()
  for (file in files) {
    lines <- readLines(file.path(src, file))
    included <- sub('^#include "([^"]+)".*$', "\\1", grep('^#include "', lines, value = TRUE))
    for (header in included) {
      if (rank_of(header) > rank_of(file)) upward <- c(upward, paste(file, "includes", header))
    }
  }
  expect_identical(upward, character())
})
