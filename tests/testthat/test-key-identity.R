# What counts as the same key.

# Which values are the same key, case by case, is the key contract's
# (test-key-contract.R); here, how keys keep their identity.

test_that("keys larger than the serialization buffer work, and small ones after them", {
  m <- hashmap()
  big <- sqrt(seq_len(10000) + 0.5)
  medium <- sqrt(seq_len(3000) + 0.5)
  m[[big]] <- "big"
  m[[medium]] <- "medium"
  m[["small"]] <- "small"
  expect_identical(m[[sqrt(seq_len(10000) + 0.5)]], "big")
  expect_identical(m[[sqrt(seq_len(3000) + 0.5)]], "medium")
  expect_identical(m[["small"]], "small")
  # The buffer held the medium key whole and stayed within its ceiling; the
  # big key, past the ceiling, was streamed.
  info <- inspect(m)
  expect_gt(length(key_bytes(big)), info[["buffer_limit"]])
  expect_gte(info[["buffer_capacity"]], length(key_bytes(medium)))
  expect_lte(info[["buffer_capacity"]], info[["buffer_limit"]])
})

test_that("keys of every size around the inline bytes hash alike before and after the buffer grows", {
  # A key is written inside the serializer while it fits, and moves to the
  # allocated buffer part way when it does not: its code must not depend on
  # where its bytes were written. A map of small keys allocates no buffer;
  # one that needs it gets the whole reserve.
  for (chars in c(1, seq(80, 140, by = 4), 3000, 5000)) {
    m <- hashmap()
    key <- strrep("x", chars)
    m[[key]] <- chars
    m[["small"]] <- "small"
    info <- inspect(m)
    allocated <- info[["buffer_allocated"]]
    if (chars == 1) expect_identical(allocated, 0)
    if (allocated > 0) expect_gte(allocated, info[["buffer_reserve"]])
    # Now hashed with the buffer allocated (and grown past its reserve).
    bigger <- sqrt(seq_len(1000) + 0.5)
    m[[bigger]] <- "big"
    expect_gt(length(key_bytes(bigger)), info[["buffer_reserve"]])
    expect_gte(inspect(m)[["buffer_allocated"]], length(key_bytes(bigger)))
    expect_identical(m[[strrep("x", chars)]], chars)
    expect_identical(m[["small"]], "small")
    expect_identical(length(m), 3L)
  }
  expect_identical(inspect(hashmap())[["buffer_allocated"]], 0)
})

test_that("hashing the same value twice gives the same entry", {
  m <- hashmap()
  key <- list(a = 1:3, b = letters)
  m[[key]] <- 1
  m[[key]] <- 2
  expect_identical(length(m), 1L)
  expect_identical(m[[key]], 2)
})

test_that("an environment key is the environment itself, not its contents", {
  m <- hashmap()
  e <- new.env(parent = emptyenv())
  assign("x", 1, envir = e)
  m[[e]] <- "env"
  assign("x", 2, envir = e)
  expect_identical(m[[e]], "env")
  twin <- new.env(parent = emptyenv())
  assign("x", 2, envir = twin)
  expect_null(m[[twin]])
  expect_identical(hashmap_keys(m)[[1]], e)
})

test_that("a change of locale in the session does not lose entries", {
  m <- hashmap(list("k", 1L, list("a")), 1:3)
  old <- Sys.getlocale("LC_CTYPE")
  on.exit(Sys.setlocale("LC_CTYPE", old))
  Sys.setlocale("LC_CTYPE", "C")
  expect_identical(m[["k"]], 1L)
  expect_identical(m[[list("a")]], 3L)
  Sys.setlocale("LC_CTYPE", old)
  expect_identical(m[[1L]], 2L)
})

test_that("a key keeps its identity when R changes only its representation", {
  # Stored in one representation and looked up in the other, as the key
  # contract does for every twin; here, the same object after R changed it.
  grown <- representation_twins()[["a vector grown by assignment"]]$a
  sorted <- sort(c(3, 1, 2))
  m <- hashmap()
  m[[sorted]] <- "sorted"
  invisible(identical(sorted, c(1, 2, 3)))
  expect_identical(m[[sorted]], "sorted")
  m[[grown]] <- "grown"
  expect_identical(m[[grown + 0L]], "grown")
})

test_that("a closure key stays findable after R byte-compiles it", {
  m <- hashmap()
  f <- function(x) x + 1
  environment(f) <- globalenv()
  g <- function(y) y * 2
  environment(g) <- asNamespace("stats")
  m[[f]] <- "f"
  m[[g]] <- "g"
  for (i in 1:5) {
    f(i)
    g(i)
  }
  compiled <- compiler::cmpfun(f)
  h <- function(z) z - 1
  environment(h) <- new.env(parent = globalenv())
  m[[h]] <- "h"
  expect_identical(m[[compiler::cmpfun(h)]], "h")
  hashmap_mdelete(m, list(h))
  expect_identical(m[[f]], "f")
  expect_identical(m[[compiled]], "f")
  expect_identical(m[[g]], "g")
  expect_identical(m[[stats::sd]], NULL)
  m[[stats::sd]] <- "sd"
  expect_identical(m[[stats::sd]], "sd")
  hashmap_mdelete(m, list(f, g))
  expect_identical(length(m), 1L)
})

test_that("the hash is MurmurHash64A with the package's seed, at any length and alignment", {
  # Codes from an independent implementation of the algorithm, over the
  # bytes 0, 1, 2, ... of each length: whole blocks, tails, both.
  expected <- c("0" = "553e93901e462a6e", "1" = "6d09ee26d5863619", "7" = "da198a9190737033",
                "8" = "cbe0b6912febf7ba", "9" = "b1b1c2be6014dbfd", "15" = "621819cf54afbb80",
                "16" = "ad258e8fcf86c7fd", "17" = "7c3026daef20c1c3", "100" = "2c95782b69a18f86")
  for (n in names(expected)) {
    bytes <- as.raw(seq_len(as.integer(n)) - 1L)
    expect_identical(murmur_hex(bytes), expected[[n]], info = n)
    expect_identical(murmur_hex(c(as.raw(255), bytes), 1L), expected[[n]], info = paste(n, "unaligned"))
  }
})

test_that("keys that share a hash code are told apart by identical(), one key or many", {
  m <- hashmap()
  m[["wanted"]] <- "found"
  m[["other"]] <- "other"
  # A different key under the code of "wanted", met first in its bucket.
  call_inspector("corvelle_test_plant_decoy", m, "wanted", "decoy", "wrong")
  probes <- list("wanted", paste0("wan", "ted"), "decoy", "other", "absent")
  expected <- list("found", "found", NULL, "other", NULL)
  for (i in seq_along(probes)) {
    expect_identical(m[[probes[[i]]]], expected[[i]], info = probes[[i]])
    expect_identical(hashmap_has(m, probes[[i]]), !is.null(expected[[i]]), info = probes[[i]])
  }
  # Bulk lookups confirm a few keys after locating them: every slot must
  # still get its own key's value.
  many <- rep(probes, 7)
  expect_identical(hashmap_mget(m, many), rep(expected, 7))
  expect_identical(hashmap_mhas(m, many), !vapply(rep(expected, 7), is.null, logical(1)))
})

test_that("one string stays one key whatever the locale", {
  native <- rawToChar(as.raw(c(0x63, 0x61, 0x66, 0xc3, 0xa9)))  # "café", unmarked
  invalid <- rawToChar(as.raw(c(0x63, 0x61, 0x66, 0xe9)))       # not UTF-8, unmarked
  m <- hashmap(list(native, invalid), list("native", "invalid"))
  codes <- c(key_hash(native), key_hash(invalid))
  old <- Sys.getlocale("LC_CTYPE")
  on.exit(Sys.setlocale("LC_CTYPE", old))
  for (locale in c("C", old)) {
    suppressWarnings(Sys.setlocale("LC_CTYPE", locale))
    expect_identical(c(key_hash(native), key_hash(invalid)), codes, info = locale)
    expect_identical(m[list(native, invalid)], list("native", "invalid"), info = locale)
    m[[native]] <- "native"
    expect_identical(length(m), 2L, info = locale)
  }
})

test_that("strings identical() calls the same are one key, encodings and undefined bytes included", {
  latin1 <- function(bytes) {
    x <- rawToChar(as.raw(bytes))
    Encoding(x) <- "latin1"
    x
  }
  utf8 <- function(x) enc2utf8(x)
  pairs <- list(
    list(a = latin1(c(0x61, 0x81)), b = "a<81>"),
    list(a = latin1(c(0x61, 0x8d, 0x8f)), b = "a<8d><8f>"),
    list(a = latin1(c(0x63, 0x61, 0x66, 0xe9)), b = utf8("caf\u00e9")),
    list(a = latin1(c(0x80)), b = utf8("\u20ac")),
    list(a = latin1(c(0x61, 0x81)), b = latin1(c(0x61, 0x90))),
    list(a = list(latin1(c(0x61, 0x9d)), 1), b = list("a<9d>", 1))
  )
  if (l10n_info()[["UTF-8"]]) {
    pairs <- c(pairs, list(list(a = rawToChar(as.raw(c(0x63, 0x61, 0x66, 0xc3, 0xa9))), b = utf8("caf\u00e9"))))
  }
  for (pair in pairs) {
    m <- hashmap(list(pair$a), list("stored"))
    expect_identical(!is.null(m[[pair$b]]), identical(pair$a, pair$b),
                     info = paste(deparse(pair$b), collapse = ""))
  }
})

test_that("a pairlist is one key whatever its later cells carry, as identical() compares it", {
  plain <- pairlist(a = 1, b = 2, c = 3)
  # The same heads and tags, with an attribute (and the object bit) on the
  # second cell, which identical() does not look at.
  rest <- structure(pairlist(b = 2, c = 3), class = "ignored")
  marked <- call_inspector("corvelle_test_cons", 1, rest, "a")
  expect_true(identical(plain, marked))
  m <- hashmap(list(plain), list("pairlist"))
  expect_identical(m[[marked]], "pairlist")
  # An attribute on the first cell counts.
  expect_null(m[[structure(pairlist(a = 1, b = 2, c = 3), class = "counted")]])
})
