# The key writer against R's own serializer: for ordinary data the bytes
# are R's own.

# A seeded generator of plain-data values: atomic vectors of every type with
# NA and special values, strings in every encoding that is written as it
# is, nested and named lists, pairlists, factors, data frames, matrices,
# language objects. (Values R stores in a form the writer folds, such as -0
# or latin1 text, are the key contract's tests.)
random_value <- function(depth = 0L) {
  kinds <- c("lgl", "int", "dbl", "cplx", "chr", "raw", "null", "list", "factor", "df",
             "matrix", "pairlist", "call", "symbol", "named")
  if (depth >= 3L) kinds <- kinds[1:7]
  n <- sample(c(0:3, 10L, 700L), 1L, prob = c(1, 3, 2, 2, 1, 0.2))
  switch(sample(kinds, 1L),
    lgl = sample(c(TRUE, FALSE, NA), n, replace = TRUE),
    int = sample(c(-2147483647L, -1L, 0L, 1L, 42L, NA_integer_), n, replace = TRUE),
    dbl = sample(c(0, 1.5, -1e300, Inf, -Inf, NaN, NA_real_, pi), n, replace = TRUE),
    cplx = complex(real = sample(c(0, 1, NA), n, TRUE), imaginary = sample(c(-1, 2.5), n, TRUE)),
    chr = sample(c("", "a", "longer string value", NA_character_, enc2utf8("caf\u00e9"),
                   strrep("x", 300),
                   `Encoding<-`("bytes\xff", "bytes")), n, replace = TRUE),
    raw = as.raw(sample(0:255, n, replace = TRUE)),
    null = NULL,
    list = lapply(seq_len(min(n, 4L)), function(i) random_value(depth + 1L)),
    factor = factor(sample(c("lo", "hi", NA), n, TRUE), levels = c("lo", "hi")),
    df = data.frame(a = seq_len(min(n, 5L)) + 0L, b = letters[seq_len(min(n, 5L))]),
    matrix = matrix(c(1.5, 2, 3, 4, 5, 6), 2, dimnames = list(c("r1", "r2"), NULL)),
    pairlist = as.pairlist(list(x = 1, y = random_value(depth + 1L))),
    call = quote(f(x, y = 2, ...)),
    symbol = as.name(sample(c("x", "names", "a long symbol"), 1L)),
    named = stats::setNames(lapply(seq_len(min(n, 3L)), function(i) random_value(depth + 1L)),
                            sample(c("names", "x", "class_", ""), min(n, 3L), TRUE))
  )
}

test_that("the key writer's bytes equal R's serializer's for generated values", {
  set.seed(20261222)
  for (i in 1:3000) {
    value <- random_value()
    ours <- key_bytes(value)
    if (!identical(ours, r_bytes(value))) {
      fail(sprintf("value %d differs from R's serialization: %s", i,
                   paste(deparse(value, nlines = 5L), collapse = "\n")))
      break
    }
  }
  succeed()
})

test_that("ALTREP and growable vectors are written as ordinary vectors", {
  twins <- representation_twins()
  for (name in names(twins)) {
    expect_identical(key_bytes(twins[[name]]$a), r_bytes(twins[[name]]$b), info = name)
  }
})

test_that("references are written by identity, special environments as R writes them", {
  e <- new.env()
  code <- function(bytes) readBin(bytes[1:4], "integer", size = 4, endian = .Platform$endian)
  # The global, base and empty environments and the base namespace.
  for (special in list(globalenv(), baseenv(), emptyenv(), .BaseNamespaceEnv)) {
    expect_identical(key_bytes(special), r_bytes(special), info = format(special))
  }
  before <- key_bytes(e)
  assign("x", runif(100), envir = e)
  expect_identical(key_bytes(e), before)
  expect_identical(length(before), 4L + .Machine$sizeof.pointer)
  expect_false(identical(key_bytes(new.env()), before))
  expect_identical(key_bytes(list(e)), key_bytes(list(e)))
  # Distinct codes for an environment, an external pointer, a primitive.
  m <- hashmap()
  codes <- vapply(list(e, m, sum, `if`), function(x) code(key_bytes(x)), integer(1))
  expect_identical(length(unique(codes[1:3])), 3L)
})
