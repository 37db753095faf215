# Bulk lookups and removals given a plain atomic vector: each element is the
# key as.list() would make of it, hashed and compared where it lies.

utf8_text <- enc2utf8("caf\u00e9")
latin1_text <- iconv(utf8_text, "UTF-8", "latin1")
bytes_text <- `Encoding<-`("caf\xe9", "bytes")
# NaNs that identical() calls the same as NaN: another payload, the sign set.
other_nan <- -NaN
payload_nan <- readBin(as.raw(c(1, 0, 0, 0, 0, 0, 0xf8, 0x7f)), "double")

# One vector of each type, with the values whose bytes or comparison need
# care: NA and NaN apart, -0 with 0, strings in every encoding.
element_vectors <- list(
  logical = c(TRUE, FALSE, NA),
  integer = c(0L, -1L, .Machine$integer.max, NA),
  double = c(0, -0, 1.5, -Inf, Inf, NaN, NA, other_nan, payload_nan, 1e-300),
  complex = c(complex(real = 0, imaginary = -0), complex(real = NaN, imaginary = 1),
              complex(real = NA_real_, imaginary = 2), 3i, NA),
  raw = as.raw(c(0, 1, 255)),
  character = c("", "a", NA, utf8_text, latin1_text, bytes_text, "caf\u00e9 au lait",
                strrep("long ", 20000)),
  named = c(a = "x", b = "y"),
  altrep_integer = 1:5,
  altrep_character = as.character(101:104),
  altrep_sorted = sort(c(3, 1, 2))
)

test_that("an element is hashed from the bytes of the scalar as.list() makes of it", {
  for (name in names(element_vectors)) {
    x <- element_vectors[[name]]
    for (i in seq_along(x)) {
      expect_identical(element_bytes(x, i), key_bytes(as.list(x)[[i]]), info = paste(name, i))
    }
  }
})

# Stored keys the probes meet: scalars of every type (some equal to probe
# elements only by identical()'s rules), and keys an element is never the
# same as although they look alike: attributes, other types, longer vectors.
stored_keys <- c(
  as.list(c(FALSE, NA)), as.list(c(-1L, NA, 3L)), list(-0, NaN, NA_real_, Inf, 2),
  list(complex(real = -0, imaginary = 0), complex(real = other_nan, imaginary = 1), NA_complex_),
  list(as.raw(255)), list(NA_character_, "", latin1_text, "a", "x", "101", strrep("long ", 20000)),
  list(c(a = "y"), structure(1L, class = "klass"), factor("b"), c(TRUE, NA), 2L, "3", c(1, 2),
       list(1), matrix(1), 1:2)
)

test_that("an atomic vector of keys finds what the list of its elements finds", {
  probes <- c(element_vectors, list(
    mixed_numbers = c(2, 2L, NaN, -0, 0, 1, NA, Inf),
    mixed_text = c("y", "b", "3", "x", bytes_text, utf8_text, NA),
    empty = character(),
    many = sample(c(-1:3, NA), 300, replace = TRUE)
  ))
  for (name in names(probes)) {
    x <- probes[[name]]
    listed <- as.list(x)
    m <- hashmap(stored_keys, seq_along(stored_keys))
    expect_identical(call_native("C_hashmap_get_range", m, x),
                     call_native("C_hashmap_get_range", m, unname(listed)), info = name)
    expect_identical(call_native("C_hashmap_contains_range", m, x),
                     call_native("C_hashmap_contains_range", m, unname(listed)), info = name)
    # Removal takes out the same entries, and the rest stay readable.
    by_list <- hashmap_copy(m)
    call_native("C_hashmap_remove_range", m, x)
    call_native("C_hashmap_remove_range", by_list, unname(listed))
    gc()
    expect_identical(length(m), length(by_list), info = name)
    expect_identical(hashmap_mget(m, stored_keys), hashmap_mget(by_list, stored_keys), info = name)
  }
})

test_that("the verbs take vectors as they are: names dropped, classed vectors element by element", {
  m <- hashmap(list("x", c(a = "x"), factor("x"), as.Date("2026-01-01"), 20454), 1:5)
  expect_identical(hashmap_mget(m, c(first = "x", second = "q")), list(x = 1L, q = NULL))
  expect_identical(hashmap_mhas(m, c(a = "x")), TRUE)
  expect_identical(m[list(c(a = "x"))], list(2L))
  # A factor's elements carry its class and levels, a date's its class.
  expect_identical(hashmap_mhas(m, factor(c("x", "x"))), c(TRUE, TRUE))
  expect_identical(hashmap_mhas(m, factor(c("x", "y"))), c(FALSE, FALSE))
  expect_identical(hashmap_mget(m, as.Date("2026-01-01")), list(4L))
  expect_identical(hashmap_mget(m, 20454), list(5L))
  hashmap_mdelete(m, c(k = "x", "x"))
  expect_identical(hashmap_mhas(m, list("x", c(a = "x"))), c(FALSE, TRUE))
})

test_that("strings in other encodings are found as identical() finds them", {
  m <- hashmap(list(utf8_text), list("stored"))
  expect_identical(hashmap_mhas(m, c(latin1_text, utf8_text, bytes_text, "cafe")),
                   c(TRUE, TRUE, FALSE, FALSE))
  expect_identical(hashmap_mhas(m, c(latin1_text, bytes_text)),
                   c(identical(latin1_text, utf8_text), identical(bytes_text, utf8_text)))
})

test_that("an element walks past other keys with its code", {
  # Stored keys under the very code of the key: a plain string, NA beside
  # NaN, a longer vector, a list. The lookup has to compare and walk past
  # each.
  for (key in list("k", 7, NaN)) {
    m <- hashmap(list(key, "other"), list("found", 0))
    for (decoy in list("decoy", NA_real_, c(key, key), list(key))) {
      call_inspector("corvelle_test_plant_decoy", m, key, decoy, "decoy")
    }
    probe <- c(key, key)
    expect_identical(call_native("C_hashmap_get_range", m, probe), list("found", "found"), info = paste("key", format(key)))
    call_native("C_hashmap_remove_range", m, probe[1])
    expect_identical(call_native("C_hashmap_contains_range", m, list(key, "other")), c(FALSE, TRUE), info = paste("key", format(key)))
  }
})

test_that("R code run while an element is compared with a stored key cannot use the map", {
  # A stored key whose element R code computes (an ALTREP string that runs
  # a use of the map each time it is read): an element of a vector is
  # compared with it by identical(), which reads it.
  log <- new.env()
  m <- hashmap(list("a"), list(1))
  key <- hook_string("k", function() {
    log$outcomes <- c(log$outcomes, tryCatch({
      m[["a"]] <- 99
      "ran"
    }, error = conditionMessage))
  })
  m[list(key)] <- list("stored")
  log$outcomes <- NULL
  expect_identical(hashmap_mget(m, c("k", "a")), list(k = "stored", a = 1))
  hashmap_mdelete(m, "k")
  expect_identical(unique(log$outcomes), "this hashmap is in use by an operation that has not finished")
  expect_identical(hashmap_entries(m), list(keys = list("a"), values = list(1)))
})

test_that("a store from an atomic vector keeps the keys the list of its elements gives", {
  # Stored into an empty map, and over keys it holds already (each element
  # a scalar made only now; an existing entry keeps the key it had).
  for (name in names(element_vectors)) {
    x <- element_vectors[[name]]
    listed <- unname(as.list(x))
    for (replace in c(TRUE, FALSE)) {
      by_vector <- hashmap(stored_keys, seq_along(stored_keys))
      by_list <- hashmap(stored_keys, seq_along(stored_keys))
      call_native("C_hashmap_set_range", by_vector, x, as.list(-seq_along(x)), replace)
      call_native("C_hashmap_set_range", by_list, listed, as.list(-seq_along(x)), replace)
      gc()
      info <- paste(name, replace)
      expect_identical(hashmap_entries(by_vector), hashmap_entries(by_list), info = info)
      expect_identical(hashmap_mget(by_vector, listed), hashmap_mget(by_list, listed), info = info)
      expect_retention_bounds(by_vector, info)
    }
    fresh <- hashmap(x, seq_along(x))
    expect_identical(hashmap_keys(fresh), hashmap_keys(hashmap(listed, seq_along(x))), info = name)
  }
})

test_that("a store from a vector failing at a key leaves the map and its lists as they were", {
  # Comparing the element "k" with the stored key of its code reads that
  # key, which fails: the scalars made for the call are let go again.
  m <- hashmap(list("a"), list(1))
  armed <- FALSE
  key <- hook_string("k", function() if (armed) stop("key unreadable"))
  m[list(key)] <- list("stored")
  armed <- TRUE
  before <- inspect(m)[c("entries", "key_used", "value_used")]
  expect_error(hashmap_mset(m, c("b", "c", "k", "d"), 1:4), "key unreadable")
  expect_identical(inspect(m)[c("entries", "key_used", "value_used")], before)
  gc()
  expect_identical(hashmap_mhas(m, list("a", "b", "c", "d")), c(TRUE, FALSE, FALSE, FALSE))
  expect_identical(m[["a"]], 1)
})
