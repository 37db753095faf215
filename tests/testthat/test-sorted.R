# Listing a map in the order of its keys.

test_that("listings sort by key when asked, keys and values side by side", {
  m <- hashmap(c("pear", "Apple", "fig", "apple"), 1:4)
  expected <- list(keys = list("Apple", "apple", "fig", "pear"), values = list(2L, 4L, 3L, 1L))
  expect_identical(hashmap_entries(m, sort = TRUE), expected)
  expect_identical(hashmap_keys(m, sort = TRUE), expected$keys)
  expect_identical(hashmap_values(m, sort = TRUE), expected$values)
  expect_identical(as.list(m, sort = TRUE), list(Apple = 2L, apple = 4L, fig = 3L, pear = 1L))
  expect_identical(as.data.frame(m, sort = TRUE)$key, c("Apple", "apple", "fig", "pear"))
  # Unsorted listings keep the map's own order, and agree with each other.
  expect_identical(hashmap_keys(m), hashmap_entries(m)$keys)
  expect_identical(hashmap_entries(hashmap(), sort = TRUE), list(keys = list(), values = list()))
  expect_identical(hashmap_keys(hashmap("only", 1), sort = TRUE), list("only"))
})

test_that("keys sort the same in every locale, with NA last", {
  sorted <- list(
    list(keys = list("b", "\u00e9", "a", "B", NA_character_, ""), sorted = list("", "B", "a", "b", "\u00e9", NA_character_)),
    list(keys = list(3L, -1L, NA_integer_, 10L), sorted = list(-1L, 3L, 10L, NA_integer_)),
    list(keys = list(2.5, -Inf, NaN, 1e-300, 0), sorted = list(-Inf, 0, 1e-300, 2.5, NaN)),
    list(keys = list(TRUE, FALSE), sorted = list(FALSE, TRUE))
  )
  for (case in sorted) {
    expect_identical(hashmap_keys(hashmap(case$keys, 0), sort = TRUE), case$sorted, info = typeof(case$sorted[[1]]))
  }
  # In another collation, the same order: bytes in UTF-8.
  for (locale in c("C.UTF-8", "en_US.UTF-8")) {
    child <- run_child("sorted-in-collation", list(locale = locale))
    expect_match(paste(child$output, collapse = "\n"), "A B a b e \u00e9", fixed = TRUE, info = locale)
  }
})

test_that("a map whose keys do not sort is an error that says why", {
  unsortable <- list(
    list(keys = list(1L, "a"), message = "character keys and integer keys"),
    list(keys = list(1L, 2.5), message = "double keys and integer keys"),
    list(keys = list("a", c("b", "c")), message = "the key c(\"b\", \"c\") is not a single value"),
    list(keys = list("a", list("b")), message = "the key list(\"b\") is not a single value"),
    list(keys = list(factor("a"), factor("b")), message = "is not a single value"),
    list(keys = list(c(x = 1), 2), message = "is not a single value"),
    list(keys = list(1i, 2i), message = "keys are of type complex")
  )
  for (case in unsortable) {
    m <- hashmap(case$keys, 1)
    expect_error(hashmap_keys(m, sort = TRUE), case$message, fixed = TRUE, info = case$message)
    expect_error(as.list(m, sort = TRUE), "cannot sort this map's keys")
  }
})

test_that("strings sort by their UTF-8 bytes whatever encoding they declare", {
  latin1 <- function(x) iconv(x, "UTF-8", "latin1")
  as_bytes <- function(x) {
    Encoding(x) <- "bytes"
    x
  }
  cases <- list(
    # keys, in the order they sort
    "latin1 before a higher UTF-8 letter" = list(latin1("\u00e9"), "\u0101"),
    "the same pair in UTF-8" = list("\u00e9", "\u0101"),
    "latin1 among ASCII, UTF-8 and NA" = list("a", "z", latin1("\u00ff"), "\u0100", NA_character_),
    "bytes strings by their own bytes" = list(as_bytes("a\xe9"), "b", "\u0101", as_bytes("\xff"), NA_character_)
  )
  for (name in names(cases)) {
    sorted <- cases[[name]]
    for (keys in list(sorted, rev(sorted))) {
      expect_identical(hashmap_keys(hashmap(keys, 1), sort = TRUE), sorted, info = name)
      expect_identical(hashset_elements(hashset(keys), sort = TRUE), sorted, info = name)
    }
  }
  # In the C locale a native string's bytes are compared as they are (as
  # UTF-8), and a latin1 one by its UTF-8 form still.
  child <- run_child("sorted-in-c-locale")
  # As stored: the latin1 "\u00ff" is one byte, ff.
  expect_match(paste(child$output, collapse = "\n"), "637a 63c3a9 63ff 63c481", fixed = TRUE)
})
