# Maps shared between processes on a Redis server: the verbs, what a key
# may be, atomic verbs under concurrency, and faults. Every test runs on
# the suite's own server (helper-redis.R).

test_that("the map's verbs read back what they stored, from any handle on the name", {
  m <- local_shared_map()
  other <- redis_hashmap(shared_state(m)$name, port = test_redis()$port)
  key <- list(1, "x", quote(f(y)))
  m[[key]] <- mtcars
  m[["n"]] <- 1L
  hashmap_set(m, "n", 99L, overwrite = FALSE)
  m[c("a", "b")] <- list(NULL, letters)
  expect_identical(other[[key]], mtcars)
  expect_identical(other[["n"]], 1L)
  expect_identical(hashmap_get(other, "a", default = 0), NULL)
  expect_identical(hashmap_get(other, "zzz", default = 0), 0)
  expect_error(hashmap_get(other, "zzz", error_if_missing = TRUE), class = "corvelle_error_missing_key")
  expect_identical(other[c("b", "zzz")], list(b = letters, zzz = NULL))
  expect_identical(hashmap_mhas(other, list("a", key, "zzz")), c(TRUE, TRUE, FALSE))
  expect_identical(length(other), 4L)
  listed <- hashmap_entries(other)
  expect_setequal(listed$keys, list(key, "n", "a", "b"))
  expect_identical(listed$values[[match(list("b"), listed$keys)]], letters)
  expect_true(hashmap_delete(other, "n"))
  hashmap_mdelete(other, list("a", key))
  expect_identical(hashmap_keys(m), list("b"))
  hashmap_refill(m, c("x", "y", "x"), 1:3)
  expect_identical(m[c("x", "y")], list(x = 3L, y = 2L))
  expect_output(print(m), "2 entries")
  hashmap_clear(m)
  expect_identical(length(other), 0L)
})

test_that("keys meet exactly when identical() calls them the same", {
  m <- local_shared_map()
  with_srcref <- eval(parse(text = "function(x) x + 1", keep.source = TRUE))
  without <- eval(parse(text = "function(x) x + 1", keep.source = FALSE))
  plus_two <- function(x) x + 2
  environment(with_srcref) <- environment(without) <- environment(plus_two) <- globalenv()
  compiled <- compiler::cmpfun(plus_two)
  utf8 <- enc2utf8("caf\u00e9")
  grown <- numeric()
  for (i in 1:3) grown[i] <- i
  twins <- list(
    list(0, -0), list(NaN, -NaN), list(1:3, c(1L, 2L, 3L)), list(utf8, iconv(utf8, "UTF-8", "latin1")),
    list(structure(1, a = 1, b = 2), structure(1, b = 2, a = 1)), list(with_srcref, without),
    list(plus_two, compiled), list(grown, c(1, 2, 3)), list(mtcars[1:2, ], mtcars[1:2, ]),
    list(stats::median, get("median", asNamespace("stats"))), list(sum, get("sum"))
  )
  for (pair in twins) {
    m[[pair[[1L]]]] <- "stored"
    expect_identical(m[[pair[[2L]]]], "stored", info = deparse(pair[[1L]])[1L])
  }
  expect_identical(length(m), length(twins))
  apart <- list(1L, 1, NA, NA_real_, NaN, "1", list(1), c(a = 1))
  m[apart] <- as.list(seq_along(apart))
  expect_identical(unlist(m[apart]), seq_along(apart))
  # Listed keys come back as keys identical() calls the stored ones.
  listed <- hashmap_keys(m)
  for (pair in twins) expect_true(any(vapply(listed, identical, logical(1), pair[[2L]])))
})

test_that("the bulk lookup given no map gives keys' portable bytes, which read back as the keys", {
  keys <- list("a", c(x = 1), mtcars[1:2, 1:3], quote(f(x)), sum, stats::sd, asNamespace("stats"))
  bytes <- call_native("C_hashmap_get_range", NULL, keys)
  expect_true(all(vapply(bytes, is.raw, logical(1))))
  header <- serialize(NULL, NULL, xdr = FALSE)
  back <- lapply(bytes, function(b) unserialize(c(header[seq_len(length(header) - 4L)], b)))
  expect_identical(back, keys)
  expect_error(call_native("C_hashmap_get_range", NULL, "not a list"), class = "corvelle_error_argument")
})

test_that("references are refused as keys with the reason, and a bulk store of one stores nothing", {
  m <- local_shared_map()
  refs <- list(environment = new.env(), map = hashmap(), closure = local(function() 1),
               nested = list(1, list(new.env())), pointer = new("externalptr"))
  for (name in names(refs)) {
    expect_error(m[[refs[[name]]]] <- 1, "cannot hold .* address in this R process",
                 class = "corvelle_error_argument", info = name)
  }
  expect_error(hashmap_mset(m, list("fine", new.env()), 1:2), class = "corvelle_error_argument")
  expect_error(hashmap_count(m, list("fine", new.env())), class = "corvelle_error_argument")
  expect_identical(length(m), 0L)
  # A function of a namespace or the global environment is fine, and so are
  # the global environment and namespaces themselves.
  g <- function(x) x
  environment(g) <- globalenv()
  m[list(g, globalenv(), asNamespace("stats"), stats::sd)] <- 1:4
  expect_identical(length(m), 4L)
})

test_that("counts add on the server, keep integers while they fit and refuse a non-count whole", {
  m <- local_shared_map()
  hashmap_count(m, c("a", "b", "a"))
  expect_identical(m[c("a", "b")], list(a = 2L, b = 1L))
  hashmap_count(m, "a", by = 0.5)
  expect_identical(m[["a"]], 2.5)
  m[["big"]] <- .Machine$integer.max
  hashmap_count(m, "big")
  expect_identical(m[["big"]], 2^31)
  hashmap_count(m, c("w", "v", "w"), by = c(1, 2, 4))
  expect_identical(m[c("w", "v")], list(w = 5, v = 2))
  m[["text"]] <- "x"
  m[["na"]] <- NA_integer_
  for (bad in c("text", "na")) {
    expect_error(hashmap_count(m, c("b", bad)), "not a count", class = "corvelle_error_argument")
  }
  expect_identical(m[["b"]], 1L)
  # A count with attributes keeps them, as on a local map, and counts on
  # beside plain ones in one call.
  local <- hashmap()
  for (map in list(local, m)) {
    map[["named"]] <- c(a = 1)
    map[["named_int"]] <- c(b = 1L)
    hashmap_count(map, c("named", "plain", "named_int", "named"))
    hashmap_count(map, "named_int", by = 0.5)
  }
  expect_identical(m[c("named", "plain", "named_int")], local[c("named", "plain", "named_int")])
  expect_identical(m[["named"]], c(a = 3))
  m[["classed"]] <- structure(1, class = "money")
  expect_error(hashmap_count(m, c("named", "classed")), "not a count", class = "corvelle_error_argument")
  expect_identical(m[["named"]], c(a = 3))
})

test_that("a shared count leaves each key as a local count does, one element at a time", {
  m <- local_shared_map()
  cases <- list(
    # stored, keys, by: where adding the weights' sum first would differ
    list(what = "-Inf stays -Inf where the weights' sum overflows", stored = -Inf, by = c(1e308, 1e308)),
    list(what = "a named -Inf likewise", stored = c(a = -Inf), by = c(1e308, 1e308)),
    list(what = "steps lost to rounding on 1e16 stay lost", stored = 1e16, by = c(1, 1)),
    list(what = "one step, twice, on 1e16", stored = 1e16, by = 1),
    list(what = "integer weights on 2^53", stored = 2^53, by = 1:2),
    list(what = "whole steps on a fraction", stored = 1 / 3, by = 1L),
    list(what = "a count that overflows to Inf", stored = 1e308, by = 1e308),
    list(what = "-Inf, stored as text", stored = -Inf, by = 1),
    list(what = "an integer count past the integer range", stored = .Machine$integer.max - 1L, by = 1L),
    list(what = "from -0", stored = -0, by = c(0.1, 0.2))
  )
  for (case in cases) {
    local <- hashmap()
    local[["k"]] <- case$stored
    hashmap_count(local, c("k", "k"), by = case$by)
    m[["k"]] <- case$stored
    hashmap_count(m, c("k", "k"), by = case$by)
    expect_identical(m[["k"]], local[["k"]], info = case$what)
  }
  # A local count adds its elements as separate get-and-set calls would.
  local <- hashmap()
  local[["k"]] <- 1 / 3
  hashmap_count(local, c("k", "k"))
  expect_identical(local[["k"]], 1 / 3 + 1 + 1)
})

test_that("get_or_set evaluates its value only for an absent key, and the first store wins", {
  m <- local_shared_map()
  expect_identical(hashmap_get_or_set(m, "k", 1), 1)
  expect_identical(hashmap_get_or_set(m, "k", stop("not evaluated")), 1)
  # Another process stores between this one's look and its store: the one
  # stored first is what both get.
  racer <- redis_hashmap(shared_state(m)$name, port = test_redis()$port)
  expect_identical(hashmap_get_or_set(m, "race", {
    racer[["race"]] <- "first"
    "second"
  }), "first")
  expect_identical(m[["race"]], "first")
})

test_that("update, pop and merge work per key on the server and between local and shared", {
  m <- local_shared_map()
  hashmap_update(m, "u", function(v) c(v, "a"), default = character())
  racer <- redis_hashmap(shared_state(m)$name, port = test_redis()$port)
  # A change by another process while f runs makes f run again on it.
  calls <- 0
  hashmap_update(m, "u", function(v) {
    calls <<- calls + 1
    if (calls == 1) racer[["u"]] <- c(v, "other")
    c(v, "b")
  })
  expect_identical(m[["u"]], c("a", "other", "b"))
  expect_identical(hashmap_pop(m, "u"), c("a", "other", "b"))
  expect_identical(hashmap_pop(m, "u", default = "gone"), "gone")
  expect_error(hashmap_pop(m, "u"), class = "corvelle_error_missing_key")

  local <- hashmap(c("x", "y"), 1:2)
  hashmap_merge(m, local)
  hashmap_merge(m, hashmap(c("y", "z"), c(20L, 30L)), combine = function(old, new) old + new)
  expect_identical(m[c("x", "y", "z")], list(x = 1L, y = 22L, z = 30L))
  pulled <- hashmap(list("x"), list("kept"))
  hashmap_merge(pulled, m, overwrite = FALSE)
  expect_identical(pulled[c("x", "z")], list(x = "kept", z = 30L))
  copy <- as_hashmap(m)
  expect_false(is_shared_map(copy))
  expect_identical(hashmap_entries(copy, sort = TRUE), hashmap_entries(m, sort = TRUE))
  expect_error(hashmap_copy(m), "as_hashmap", class = "corvelle_error_argument")
})

test_that("a large store goes in batches, all in one transaction", {
  m <- local_shared_map()
  n <- 120000L
  hashmap_mset(m, seq_len(n), seq_len(n))
  expect_identical(length(m), n)
  expect_identical(m[[n]], n)
  hashmap_clear(m)
})

test_that("stored numbers read back exactly, one at a time and in bulk", {
  # R reads a number from text in long double arithmetic, which valgrind
  # carries out in double: there the last digit can differ.
  skip_under_valgrind("under valgrind, which has no long double, R reads numbers from text inexactly")
  m <- local_shared_map()
  numbers <- list(0, -0, 1, -7, 0.1 + 0.2, 1 / 3, 123456789012345, 1234567890123456789, 2^-1074, 1e300,
                  .Machine$double.xmax, Inf, -Inf, 0L, -5L, .Machine$integer.max, -.Machine$integer.max)
  keys <- seq_along(numbers)
  hashmap_mset(m, keys, numbers)
  expect_identical(unname(m[keys]), numbers)
  for (i in keys) expect_identical(m[[i]], numbers[[i]], info = format(numbers[[i]]))
  expect_identical(1 / m[[2L]], -Inf)
})

test_that("number text under Corvelle's tags in any form Corvelle does not write is a foreign entry", {
  m <- local_shared_map()
  raw <- redux::hiredis(port = test_redis()$port)
  name <- shared_state(m)$name
  field <- Corvelle:::key_field("f")
  # Each reads as some number by one reading or another: a fraction
  # truncated, beyond or at the edge of an integer, cut at some length,
  # written otherwise ("%.17g" writes 1e5 as 100000), NaN, hex.
  foreign <- c("CV1d", "CV1dabc", "CV1d1x", "CV1x1", "CV1d-", "CV1i5.7", "CV1i3000000000", "CV1i-2147483648",
               paste0("CV1d1", strrep("0", 70)), "CV1d1e5", "CV1d007", "CV1d0.50", "CV1d 5", "CV1d0x10",
               "CV1i-0", "CV1i+5", "CV1dinf", "CV1dnan", "CV1dNaN", "CV1dNA", "CV1d0.1000000000000000055511")
  reads <- list(
    get = function() m[["f"]], hashmap_get = function() hashmap_get(m, "f"),
    mget = function() hashmap_mget(m, list("f", 1)), bracket = function() m[list("f")],
    as.list = function() as.list(m), merge = function() hashmap_merge(hashmap(), m),
    count = function() hashmap_count(m, "f"), get_or_set = function() hashmap_get_or_set(m, "f", 1),
    update = function() hashmap_update(m, "f", identity), pop = function() hashmap_pop(m, "f"))
  m[["g"]] <- 2L
  for (text in foreign) {
    raw$HSET(name, field, text)
    for (read in names(reads)) {
      expect_error(reads[[read]](), name, class = "corvelle_error_foreign_entry", info = paste(text, read))
    }
    # None of them changed or removed it, and the other entry still reads.
    expect_identical(raw$HGET(name, field), text)
    expect_identical(m[["g"]], 2L)
  }
  # A single read names the key as a bulk read does.
  expect_error(m[["f"]], "the entry for \"f\"", class = "corvelle_error_foreign_entry")
})

test_that("a field in a form Corvelle never writes for the key it reads as is a foreign entry", {
  m <- local_shared_map()
  raw <- redux::hiredis(port = test_redis()$port)
  name <- shared_state(m)$name
  m[["kept"]] <- 1L
  # Serialization bodies another program may write: R reads each back as a
  # key whose field is other bytes (-0 is 0's field, a compact 1:3 the
  # field of its elements, and R's reader stops at the key's end).
  body <- function(x) {
    serialize(x, NULL, xdr = FALSE, version = 3L)[-seq_along(Corvelle:::serialization_header())]
  }
  odd <- list(minus_zero = body(-0), compact = body(1:3), trailing = c(Corvelle:::key_field("t"), as.raw(0L)))
  listings <- list(keys = hashmap_keys, entries = hashmap_entries, as.list = as.list, as_hashmap = as_hashmap,
                   merge = function(m) hashmap_merge(hashmap(), m))
  for (what in names(odd)) {
    raw$HSET(name, odd[[what]], "CV1d7")
    for (listing in names(listings)) {
      expect_error(listings[[listing]](m), name, class = "corvelle_error_foreign_entry",
                   info = paste(what, listing))
    }
    # It is not where the key it reads as is looked for; the map's own
    # entries still read, and length() counts every field.
    expect_false(hashmap_has(m, unserialize(c(Corvelle:::serialization_header(), odd[[what]]))))
    expect_identical(m[["kept"]], 1L)
    expect_identical(length(m), 2L)
    raw$HDEL(name, odd[[what]])
  }
  expect_identical(hashmap_keys(m), list("kept"))
})

test_that("faults are classed errors naming the server or the map", {
  skip_without_redis()
  port <- free_port()
  expect_error(redis_hashmap("m", port = port), sprintf("127.0.0.1:%d", port), class = "corvelle_error_server")
  m <- local_shared_map()
  name <- shared_state(m)$name
  m[c("a", "b")] <- 1:2
  raw <- redux::hiredis(port = test_redis()$port)
  raw$HSET(name, "written by another program", "hello")
  expect_error(hashmap_keys(m), name, class = "corvelle_error_foreign_entry")
  raw$HSET(name, Corvelle:::key_field("a"), "not an entry")
  expect_error(m[["a"]], name, class = "corvelle_error_foreign_entry")
  expect_error(m[c("a", "b")], name, class = "corvelle_error_foreign_entry")
  expect_identical(m[["b"]], 2L)
  expect_identical(length(m), 3L)
  raw$SET(paste0(name, "-string"), "x")
  expect_error(redis_hashmap(paste0(name, "-string"), port = test_redis()$port)[["a"]], "not a hash",
               class = "corvelle_error_foreign_entry")
  raw$DEL(paste0(name, "-string"))
})

test_that("a server that takes the connection but never answers is a classed error, not a hang", {
  skip_without_redis()
  if (!nzchar(Sys.which("timeout"))) skip("needs coreutils' timeout")
  port <- free_port()
  # Connections complete in the listener's backlog; nothing ever answers.
  listener <- serverSocket(port)
  on.exit(close(listener), add = TRUE)
  script <- tempfile(fileext = ".R")
  writeLines(c(
    "suppressPackageStartupMessages(library(Corvelle))",
    sprintf("e <- tryCatch(redis_hashmap('silent', port = %dL, timeout = 0.5), error = function(e) e)", port),
    "cat(class(e)[1], conditionMessage(e), '\\n')"
  ), script)
  # A hang ends at the outer timeout, and the test fails.
  out <- suppressWarnings(system2(
    "timeout", c("15", shQuote(file.path(R.home("bin"), "Rscript")), "--vanilla", shQuote(script)),
    stdout = TRUE, stderr = TRUE, env = paste0("R_LIBS=", shQuote(paste(.libPaths(), collapse = ":")))))
  expect_match(tail(out, 1L), sprintf("^corvelle_error_server .*127.0.0.1:%d.*did not answer", port))
})

test_that("a value or key beyond Redis's string limit is a classed error", {
  m <- local_shared_map()
  limit <- get("redis_string_limit", asNamespace("Corvelle"))
  utils::assignInNamespace("redis_string_limit", function() 1000, "Corvelle")
  on.exit(utils::assignInNamespace("redis_string_limit", limit, "Corvelle"))
  expect_error(m[["v"]] <- runif(1000), "beyond", class = "corvelle_error_value_limit")
  expect_error(m[[runif(1e4)]] <- 1, "beyond", class = "corvelle_error_value_limit")
  expect_identical(length(m), 0L)
})

test_that("a map read back or used in a forked worker opens its own connection", {
  m <- local_shared_map()
  m[["x"]] <- 5
  back <- unserialize(serialize(m, NULL))
  expect_identical(back[["x"]], 5)
  skip_on_os("windows")
  job <- parallel::mcparallel(m[["x"]])
  expect_identical(parallel::mccollect(job)[[1L]], 5)
  expect_identical(m[["x"]], 5)
})

test_that("eight processes counting into one map at once lose nothing", {
  m <- local_shared_map()
  name <- shared_state(m)$name
  run_shared_children(n = 8L, env = c(NAME = name, PORT = test_redis()$port), code = c(
    "m <- redis_hashmap(Sys.getenv('NAME'), port = as.integer(Sys.getenv('PORT')))",
    "for (i in 1:100) hashmap_count(m, 'single')",
    "for (i in 1:20) hashmap_count(m, c('bulk', 'bulk', paste0('w', Sys.getenv('CHILD'))))",
    "for (i in 1:20) hashmap_get_or_set(m, 'first', Sys.getenv('CHILD'))"
  ))
  expect_identical(m[c("single", "bulk")], list(single = 800L, bulk = 320L))
  expect_identical(unlist(m[paste0("w", 1:8)], use.names = FALSE), rep(20L, 8))
  expect_true(m[["first"]] %in% as.character(1:8))
})

test_that("keys made in processes of other locales meet", {
  m <- local_shared_map()
  children <- c("C", "C.UTF-8")
  for (locale in children) {
    run_shared_children(env = c(NAME = shared_state(m)$name, PORT = test_redis()$port, LC_ALL = locale, LANG = locale),
                        code = c(
      "m <- redis_hashmap(Sys.getenv('NAME'), port = as.integer(Sys.getenv('PORT')))",
      "latin1 <- iconv('caf\\u00e9', 'UTF-8', 'latin1')",
      "hashmap_count(m, list(latin1, list(latin1, -0, structure(1, b = 2, a = 1))))"
    ))
  }
  utf8 <- enc2utf8("caf\u00e9")
  expect_identical(m[[utf8]], 2L)
  expect_identical(m[[list(utf8, 0, structure(1, a = 1, b = 2))]], 2L)
  expect_identical(length(m), 2L)

  # Native text in a latin1 session is that session's text: the field is
  # the UTF-8 one's, and lists as it. "Ã©" there is two characters, not
  # the UTF-8 bytes of one.
  dir <- file.path(tempdir(), "corvelle-locales")
  locale <- "en_US.ISO-8859-1"
  if (!dir.exists(file.path(dir, locale))) {
    dir.create(dir, showWarnings = FALSE)
    made <- nzchar(Sys.which("localedef")) &&
      system2("localedef", c("-i", "en_US", "-f", "ISO-8859-1", shQuote(file.path(dir, locale))),
              stdout = FALSE, stderr = FALSE) == 0
    if (!made) skip("needs a latin1 locale (glibc's localedef and its locale sources)")
  }
  hashmap_clear(m)
  run_shared_children(env = c(NAME = shared_state(m)$name, PORT = test_redis()$port, LOCPATH = dir,
                              LC_ALL = locale, LANG = locale), code = c(
    "stopifnot(isTRUE(l10n_info()[['Latin-1']]))",
    "m <- redis_hashmap(Sys.getenv('NAME'), port = as.integer(Sys.getenv('PORT')))",
    "m[[rawToChar(as.raw(c(0x63, 0xe9)))]] <- 1L",
    "m[[list(rawToChar(as.raw(c(0xc3, 0xa9))), quote(x))]] <- 2L"
  ))
  two <- enc2utf8("\u00c3\u00a9")
  expect_identical(m[c(enc2utf8("c\u00e9"), list(list(two, quote(x))))], list(1L, 2L))
  expect_setequal(hashmap_keys(m), list(enc2utf8("c\u00e9"), list(two, quote(x))))

  # A C locale reads no byte past ASCII: such text keeps its own bytes,
  # and is not the text R would spell for them ("<e9>"), which identical()
  # there calls a different string.
  hashmap_clear(m)
  run_shared_children(env = c(NAME = shared_state(m)$name, PORT = test_redis()$port, LC_ALL = "C",
                              LANG = "C"), code = c(
    "m <- redis_hashmap(Sys.getenv('NAME'), port = as.integer(Sys.getenv('PORT')))",
    "m[[rawToChar(as.raw(0xe9))]] <- 1L",
    "m[['<e9>']] <- 2L",
    "stopifnot(identical(m[[rawToChar(as.raw(0xe9))]], 1L), length(m) == 2L)"
  ))
  expect_identical(m[["<e9>"]], 2L)
})

test_that("a server killed during a bulk store leaves none of it", {
  skip_without_redis()
  port <- free_port()
  dir <- tempfile("redis-aof-")
  durable <- c("--save", "''", "--appendonly", "yes", "--appendfsync", "always")
  pid <- start_redis(port, dir, durable)
  on.exit(stop_redis(pid), add = TRUE)
  m <- redis_hashmap("durable", port = port)
  m[["before"]] <- 1
  # The server holds the store unexecuted while it is killed: it has the
  # whole of it or some of it, and must leave none.
  redux::hiredis(port = port)$CLIENT_PAUSE(3000)
  system(sprintf("sleep 0.5; kill -9 %d", pid), wait = FALSE)
  expect_error(hashmap_mset(m, seq_len(60000L), 1), class = "corvelle_error_server")
  stop_redis(pid)
  pid <- start_redis(port, dir, durable)
  expect_identical(hashmap_keys(m), list("before"))
})

# Faults an attack on the shared map found: refusals the server returns
# as values, scripts it forgets, and arguments redux would refuse unclassed.
test_that("a bulk store or refill the server refuses is an error, never a silent no-op", {
  # Over the size sent as one transaction, redux hands back the server's
  # refusals as values of class redis_error, which are not R errors.
  many <- seq_len(50001L)
  m <- local_shared_map()
  redux::hiredis(port = test_redis()$port)$SET(shared_state(m)$name, "another program's string")
  expect_error(hashmap_mset(m, many, 1), class = "corvelle_error")

  # A server of the test's own: the suite's must keep its settings.
  port <- free_port()
  pid <- start_redis(port)
  on.exit(stop_redis(pid), add = TRUE)
  m <- redis_hashmap("full", port = port)
  m[["before"]] <- 1
  admin <- redux::hiredis(port = port)
  admin$CONFIG_SET("maxmemory-policy", "noeviction")
  admin$CONFIG_SET("maxmemory", "1mb")
  expect_error(hashmap_mset(m, many, 1), class = "corvelle_error_server")
  expect_error(hashmap_refill(m, list("x"), list(2)), class = "corvelle_error_server")
  admin$CONFIG_SET("maxmemory", "0")
  expect_identical(hashmap_keys(m), list("before"))
})

test_that("the verbs the server runs as scripts still work after its scripts are flushed", {
  skip_without_redis()
  port <- free_port()
  pid <- start_redis(port)
  on.exit(stop_redis(pid), add = TRUE)
  m <- redis_hashmap("flushed", port = port)
  m[["a"]] <- 1L
  # Another program on the server (or an operator) may flush its scripts.
  redux::hiredis(port = port)$SCRIPT_FLUSH()
  expect_identical(hashmap_mhas(m, c("a", "b")), c(TRUE, FALSE))
  hashmap_count(m, "a")
  expect_identical(hashmap_get_or_set(m, "a", 0L), 2L)
  expect_identical(hashmap_pop(m, "a"), 2L)
})

test_that("a host, port or timeout that is not one value is a classed argument error", {
  skip_without_redis()
  # Checked before redux sees them: redux's own error is a plain one.
  calls <- list(quote(redis_hashmap("x", port = 1:2)), quote(redis_hashmap("x", host = c("a", "b"))),
                quote(redis_hashmap("x", timeout = 0)), quote(redis_hashmap("x", timeout = c(1, 2))),
                quote(redis_hashmap("x", timeout = NA_real_)))
  for (call in calls) {
    expect_error(eval(call), class = "corvelle_error_argument", info = deparse(call))
  }
})

test_that("a timeout redux cannot say opens the map without a warning, and fractions of seconds wait", {
  server <- test_redis()
  # redux takes whole milliseconds in an integer: 1e7 seconds is past it.
  expect_no_warning(far <- redis_hashmap("timeouts", port = server$port, timeout = 1e7))
  far[["x"]] <- 1
  expect_identical(far[["x"]], 1)
  hashmap_clear(far)
  # A socket connection's own timeout is whole seconds, so 0.2 waited none
  # and a live server's answer was mostly missed. Each map made from a
  # connection asks the server again.
  for (i in 1:20) {
    expect_no_error(redis_hashmap("timeouts", connection = redux::hiredis(port = server$port), timeout = 0.2))
  }
})

test_that("a server that takes the connection and closes it at once is a classed error that says so", {
  skip_without_redis()
  skip_on_os("windows")
  port <- free_port()
  listener <- serverSocket(port)
  on.exit(close(listener), add = TRUE)
  # A forked child takes redux's connection and the answer check's, and
  # closes each.
  job <- parallel::mcparallel({
    for (i in 1:2) close(socketAccept(listener, open = "r+b"))
    TRUE
  })
  expect_error(redis_hashmap("closed", port = port, timeout = 2), "closed it without answering",
               class = "corvelle_error_server")
  parallel::mccollect(job)
})

test_that("popping a foreign entry that starts like a stored value leaves it", {
  # Another program's field whose bytes only start like a stored value is
  # a foreign entry to every read, pop included, and pop leaves it there.
  m <- local_shared_map()
  state <- shared_state(m)
  server <- redux::hiredis(port = test_redis()$port)
  m[["k"]] <- 1
  field <- .Call(C_hashmap_get_range, NULL, list("k"))[[1L]]
  server$HSET(state$name, field, c(charToRaw("CV1v"), as.raw(c(0xde, 0xad, 0xbe, 0xef))))
  expect_error(m[["k"]], class = "corvelle_error_foreign_entry")
  expect_error(hashmap_pop(m, "k"), class = "corvelle_error_foreign_entry")
  expect_true(hashmap_has(m, "k"))
})
