# The native library's layers, as DESIGN.md's layer table lists them from
# the bottom up: R's API (host/), key bytes and hashing (keys/), the table
# (map/), then handles and what they hold (lifecycle, handle, persistence,
# at the top of src/), the routines R calls (routines/), and the load-time
# setup (registration/). The table is the one statement of the order and of
# which file is in which layer; these tests hold the code to it.
# The C++ sources and DESIGN.md are in the package's sources only, so this
# runs where the tests run from the sources, as `make test` runs them.

sources_root <- function() {
  root <- test_path("..", "..")
  if (!file.exists(file.path(root, "src", "Makevars.in")) || !file.exists(file.path(root, "DESIGN.md"))) {
    skip("On CRAN: the C++ sources and DESIGN.md are only in the package's sources")
  }
  root
}

# The table's rows, bottom layer first: each layer's name (a folder without
# its slash, or a file's name at the top of src/) and the file names in its
# second cell, in backticks.
layer_table <- function(root) {
  lines <- readLines(file.path(root, "DESIGN.md"), encoding = "UTF-8")
  section <- grep("^## ", lines)
  start <- grep("^## Layers in src/", lines)
  end <- min(c(section[section > start], length(lines) + 1L)) - 1L
  rows <- grep("^\\| `[^`]+` \\|", lines[start:end], value = TRUE)
  cells <- strsplit(rows, " | ", fixed = TRUE)
  layers <- sub("/$", "", gsub("^\\| `|`$", "", vapply(cells, `[[`, "", 1L)))
  files <- lapply(cells, function(row) gsub("`", "", regmatches(row[[2L]], gregexpr("`[^`]+`", row[[2L]]))[[1L]]))
  stats::setNames(files, layers)
}

# A file's layer: its folder, or for a file at the top its own name.
layer_of <- function(path) {
  parts <- strsplit(path, "/", fixed = TRUE)[[1]]
  if (length(parts) > 1) parts[[1]] else sub("\\.(h|cpp)$", "", parts[[1]])
}

native_files <- function(root) {
  list.files(file.path(root, "src"), pattern = "\\.(h|cpp)$", recursive = TRUE)
}

test_that("no native source includes a header of a layer above its own", {
  root <- sources_root()
  table <- layer_table(root)
  ranks <- stats::setNames(seq_along(table), names(table))
  rank_of <- function(path) unname(ranks[layer_of(path)])
  files <- native_files(root)
  expect_false(anyNA(vapply(files, rank_of, 0)), label = "every source has a layer")
  upward <- character()
  for (file in files) {
    lines <- readLines(file.path(root, "src", file))
    included <- sub('^#include "([^"]+)".*$', "\\1", grep('^#include "', lines, value = TRUE))
    for (header in included) {
      if (rank_of(header) > rank_of(file)) upward <- c(upward, paste(file, "includes", header))
    }
  }
  expect_identical(upward, character())
})

test_that("DESIGN.md's layer table names every native source, in its layer, and no other file", {
  root <- sources_root()
  table <- layer_table(root)
  files <- native_files(root)
  # A bare name in the table stands for a header and its source file.
  named <- function(file) {
    name <- basename(file)
    any(c(name, sub("\\.(h|cpp)$", "", name)) %in% table[[layer_of(file)]])
  }
  expect_identical(files[!vapply(files, named, logical(1))], character(), label = "sources the table leaves out")
  listed <- unlist(lapply(names(table), function(layer) {
    folder <- if (dir.exists(file.path(root, "src", layer))) paste0(layer, "/") else ""
    paste0(folder, table[[layer]])
  }))
  stems <- sub("\\.(h|cpp)$", "", files)
  expect_identical(listed[!(listed %in% files | listed %in% stems)], character(), label = "names in the table that are no file")
})
