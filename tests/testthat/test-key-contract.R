# The key contract: values identical() calls the same meet, whatever their
# representation; values it tells apart stay apart; references are keys by
# identity.

latin1_text <- function(text) iconv(enc2utf8(text), "UTF-8", "latin1")
native_text <- function(text) rawToChar(charToRaw(enc2utf8(text)))
with_source <- function(code) eval(parse(text = code, keep.source = TRUE), globalenv())
without_source <- function(code) eval(parse(text = code, keep.source = FALSE), globalenv())

# Pairs of values that identical() calls the same: most of them stored (and
# serialized) differently by R, and a few plain ones.
twin_pairs <- function() {
  df <- data.frame(x = c(1.5, -2, 3), y = c("a", "b", "c"))
  env <- new.env()
  pairs <- list(
    "attribute order" = list(a = structure(1, a = 1, b = 2), b = structure(1, b = 2, a = 1)),
    "factor built by hand" = list(a = factor("a"), b = structure(1L, class = "factor", levels = "a")),
    "row subset of a data frame" = list(a = df, b = df[c(1, 2, 3), ]),
    "head() of a data frame" = list(a = df, b = head(df, 3)),
    "subset() of a data frame" = list(a = df, b = subset(df, nchar(y) > 0)),
    "rbind() of data frame pieces" = list(a = df, b = rbind(df[1:2, ], df[3, ])),
    "NA times one" = list(a = NA_real_, b = NA_real_ * 1),
    "NaN and 0/0" = list(a = NaN, b = 0 / 0),
    "NaN and -NaN" = list(a = NaN, b = -NaN),
    "data frame with NA, times one" = list(a = data.frame(v = c(1, NA)), b = data.frame(v = c(1, NA) * 1)),
    "0 and -0" = list(a = 0, b = -0),
    "complex -0 parts" = list(a = complex(real = 0, imaginary = 0), b = complex(real = -0, imaginary = -0)),
    "latin1 and UTF-8 text" = list(a = enc2utf8("caf\u00e9"), b = latin1_text("caf\u00e9")),
    "native and UTF-8 text" = list(a = enc2utf8("na\u00efve"), b = native_text("na\u00efve")),
    "closure with and without srcref" = list(a = with_source("function(x) { x + 1 }"),
                                              b = without_source("function(x) { x + 1 }")),
    "compact sequence beside an environment" = list(a = list(env, 1:3), b = list(env, c(1L, 2L, 3L))),
    "a string and its copy" = list(a = "k", b = paste0("", "k")),
    "equal lists built apart" = list(a = list(1, "a", TRUE), b = list(1, "a", TRUE)),
    "equal data frames" = list(a = data.frame(x = 1:2, y = c("a", "b")), b = data.frame(x = 1:2, y = c("a", "b"))),
    "NULL" = list(a = NULL, b = NULL),
    "a function and itself" = list(a = sum, b = sum)
  )
  if (!l10n_info()[["UTF-8"]]) pairs[["native and UTF-8 text"]] <- NULL
  c(pairs, representation_twins())
}

# Each twin, nested: as a list element, as an attribute, in a data frame
# column, and two levels deep.
nestings <- list(
  alone = function(x) x,
  "in a list" = function(x) list(1L, x, "z"),
  "as an attribute" = function(x) structure(list("payload"), extra = x, other = 2),
  "in a data frame column" = function(x) {
    df <- data.frame(id = 1:2)
    df$col <- list(x, x)
    df
  },
  "two levels deep" = function(x) list(list(a = x), list(b = list(x)))
)

test_that("values identical() calls the same find one entry, alone and nested", {
  for (pair_name in names(twin_pairs())) {
    for (nest_name in names(nestings)) {
      pair <- twin_pairs()[[pair_name]]
      wrap <- nestings[[nest_name]]
      a <- wrap(pair$a)
      b <- wrap(pair$b)
      info <- paste(pair_name, nest_name, sep = ", ")
      expect_true(identical(a, b), info = info)
      m <- hashmap()
      m[[a]] <- "stored"
      expect_identical(m[[b]], "stored", info = info)
      expect_true(hashmap_mhas(m, list(b)), info = info)
      m[[b]] <- "again"
      expect_identical(length(m), 1L, info = info)
    }
  }
})

test_that("values identical() tells apart stay apart, alone and nested", {
  mk <- function() {
    count <- 0
    function() count <<- count + 1
  }
  equal_contents <- function() {
    e <- new.env(parent = emptyenv())
    assign("x", 1, envir = e)
    e
  }
  near_twins <- list(
    "1L and 1" = list(a = 1L, b = 1),
    "NA_real_ and NaN" = list(a = NA_real_, b = NaN),
    "NA_integer_ and NA_real_" = list(a = NA_integer_, b = NA_real_),
    "lists that differ in one element" = list(a = list(1, "a"), b = list(1, "b")),
    "names that differ" = list(a = c(a = 1), b = c(b = 1)),
    "a factor and its integer codes" = list(a = factor("a"), b = 1L),
    "NA_character_ and \"NA\"" = list(a = NA_character_, b = "NA"),
    "named and unnamed" = list(a = c(a = 1), b = 1),
    "factor level order" = list(a = factor("a", levels = c("a", "b")), b = factor("a", levels = c("b", "a"))),
    "two environments with equal contents" = list(a = equal_contents(), b = equal_contents()),
    "closures from two calls of a factory" = list(a = mk(), b = mk()),
    "bytes and UTF-8" = list(a = `Encoding<-`("caf\xc3\xa9", "bytes"), b = enc2utf8("caf\u00e9"))
  )
  for (case_name in names(near_twins)) {
    for (nest_name in names(nestings)) {
      wrap <- nestings[[nest_name]]
      a <- wrap(near_twins[[case_name]]$a)
      b <- wrap(near_twins[[case_name]]$b)
      info <- paste(case_name, nest_name, sep = ", ")
      expect_false(identical(a, b), info = info)
      m <- hashmap()
      m[[a]] <- "a"
      m[[b]] <- "b"
      expect_identical(length(m), 2L, info = info)
      expect_identical(m[[a]], "a", info = info)
      expect_identical(m[[b]], "b", info = info)
      expect_identical(hashmap_mhas(hashmap(list(a), list(1)), list(b)), FALSE, info = info)
    }
  }
})

test_that("reference keys stay findable after they change", {
  make_counter <- function() {
    count <- 0
    function() count <<- count + 1
  }
  lazy <- function(x) function() x
  Account <- setRefClass("CorvelleTestAccount", fields = list(balance = "numeric"),
                         methods = list(deposit = function(x) balance <<- balance + x))
  env <- new.env()
  counter <- make_counter()
  forced <- lazy(1 + 1)
  account <- Account$new(balance = 0)
  inner <- hashmap()
  formula_key <- local(y ~ x)
  cases <- list(
    list(what = "an environment", key = env, change = function() assign("x", 1, envir = env)),
    list(what = "a list holding an environment", key = list(env, "tag"), change = function() assign("y", 2, envir = env)),
    list(what = "a closure updating its own environment", key = counter, change = function() counter()),
    list(what = "a closure whose promise is forced", key = forced, change = function() forced()),
    list(what = "a reference class object after a method ran", key = account, change = function() account$deposit(5)),
    list(what = "a map after it changed", key = inner, change = function() inner[["k"]] <- "v"),
    list(what = "a formula whose environment changed", key = formula_key,
         change = function() assign("z", 3, envir = environment(formula_key)))
  )
  for (case in cases) {
    m <- hashmap()
    m[[case$key]] <- "found"
    case$change()
    expect_identical(m[[case$key]], "found", info = case$what)
    expect_true(hashmap_mhas(m, list(case$key)), info = case$what)
  }
})

test_that("many environment keys spread over the table", {
  envs <- lapply(1:2000, function(i) new.env())
  m <- hashmap(envs, as.list(1:2000))
  expect_identical(length(m), 2000L)
  expect_identical(unlist(m[envs[c(1, 1000, 2000)]]), c(1L, 1000L, 2000L))
  info <- inspect(m)
  expect_gt(info[["buckets"]], 1000)
})

test_that("no R code runs while a key is hashed", {
  fired <- 0
  e <- new.env()
  makeActiveBinding(".__NAMESPACE__.", function() {
    fired <<- fired + 1
    NULL
  }, e)
  m <- hashmap()
  m[[e]] <- 1
  m[[list(e, 1)]] <- 2
  f <- function() 1
  environment(f) <- e
  m[[f]] <- 3
  expect_identical(m[list(e, list(e, 1), f)], list(1, 2, 3))
  expect_true(hashmap_mhas(m, list(e)))
  hashmap_mdelete(m, list(e))
  expect_identical(hashmap_keys(hashmap_invert(hashmap(list("k"), list(e))))[[1]], e)
  expect_identical(fired, 0)
})

test_that("a huge key is hashed without a copy and leaves only a small buffer", {
  m <- hashmap()
  m[[1:1e8]] <- "long"
  big <- sqrt(seq_len(2e5) + 0.5)
  m[[big]] <- "big"
  expect_identical(m[[seq_len(1e8)]], "long")
  expect_identical(m[[sqrt(seq_len(2e5) + 0.5)]], "big")
  info <- inspect(m)
  expect_lte(info[["buffer_capacity"]], info[["buffer_limit"]])
  # Keys of doubles whose bytes come just short of the buffer's ceiling and
  # just past it.
  doubles <- round(info[["buffer_limit"]] / 8) + c(-12, 8)
  expect_lte(length(key_bytes(as.numeric(seq_len(doubles[1])))), info[["buffer_limit"]])
  expect_gt(length(key_bytes(as.numeric(seq_len(doubles[2])))), info[["buffer_limit"]])
  for (n in doubles) {
    m[[as.numeric(seq_len(n))]] <- n
    expect_identical(m[[as.numeric(seq_len(n))]], n, info = paste(n, "bytes"))
  }
})

test_that("hash codes do not depend on whether the key fit in the buffer", {
  # Streamed and buffered codes agree: the same bytes hashed both ways.
  for (n in c(0, 1, 7, 8, 4090, 8191, 8192, 8193, 20000)) {
    x <- as.numeric(seq_len(n))
    bytes <- key_bytes(x)
    expect_identical(key_hash(x), murmur_hex(bytes), info = n)
  }
  x <- list(strrep("a", 70000), 1:10, "tail")
  expect_identical(key_hash(x), murmur_hex(key_bytes(x)))
})

test_that("a single string's code is the code of the bytes the writer gives it", {
  # Short strings of their own text are hashed without the writer; every
  # encoding, and the lengths either side of that path's limit, agree.
  latin1 <- "na\xefve"
  Encoding(latin1) <- "latin1"
  raw_text <- "\xff\xfe"
  Encoding(raw_text) <- "bytes"
  strings <- list(ascii = "k00012345", empty = "", na = NA_character_, utf8 = enc2utf8("caf\u00e9"),
                  latin1 = latin1, bytes = raw_text, native = rawToChar(as.raw(c(0x63, 0xc3, 0xa9))),
                  short = strrep("a", 112), long = strrep("b", 113), longer = strrep("c", 5000))
  for (name in names(strings)) {
    x <- strings[[name]]
    expect_identical(key_hash(x), murmur_hex(key_bytes(x)), info = name)
  }
  m <- hashmap()
  hashmap_mset(m, strings, as.list(names(strings)))
  for (name in names(strings)) expect_identical(m[[strings[[name]]]], name, info = name)
  expect_identical(unname(hashmap_mget(m, unlist(strings))), as.list(names(strings)))
})
