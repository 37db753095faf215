# A key's identity does not depend on the session's locale: identical()
# reads native (unmarked) text through the locale when it compares it with
# marked text, so in the C locale the bytes of "c\u00e9" left unmarked and
# the same text marked UTF-8 differ, and in a UTF-8 locale they are the
# same. The map reads native
# text as a UTF-8 locale does, whatever the locale.

native_ce <- rawToChar(as.raw(c(0x63, 0xc3, 0xa9)))  # "c\u00e9" in UTF-8, unmarked
marked_ce <- "c\u00e9"                                 # marked UTF-8

# Sets LC_CTYPE to a UTF-8 locale and gives its name, or skips the test;
# the caller restores its locale.
use_utf8_locale <- function() {
  for (name in c("C.UTF-8", "C.utf8", "en_US.UTF-8")) {
    if (nzchar(suppressWarnings(Sys.setlocale("LC_CTYPE", name))) && l10n_info()[["UTF-8"]]) {
      return(name)
    }
  }
  testthat::skip("needs a UTF-8 locale")
}

# Runs f(latin1, utf8) with the names of a latin1 locale and a UTF-8 one,
# LC_CTYPE left to f to set, or skips the test. The latin1 locale is
# compiled by glibc's localedef into a folder of the test run's own, which
# LOCPATH names while f runs; the caller's locale and LOCPATH come back.
with_latin1_locale <- function(f) {
  old <- Sys.getlocale("LC_CTYPE")
  old_path <- Sys.getenv("LOCPATH", unset = NA)
  on.exit({
    if (is.na(old_path)) Sys.unsetenv("LOCPATH") else Sys.setenv(LOCPATH = old_path)
    Sys.setlocale("LC_CTYPE", old)
  }, add = TRUE)
  utf8 <- use_utf8_locale()
  name <- "en_US.ISO-8859-1"
  dir <- file.path(tempdir(), "corvelle-locales")
  if (!dir.exists(file.path(dir, name))) {
    dir.create(dir, showWarnings = FALSE)
    made <- nzchar(Sys.which("localedef")) &&
      system2("localedef", c("-i", "en_US", "-f", "ISO-8859-1", shQuote(file.path(dir, name))),
              stdout = FALSE, stderr = FALSE) == 0
    if (!made) testthat::skip("needs a latin1 locale (glibc's localedef and its locale sources)")
  }
  Sys.setenv(LOCPATH = dir)
  if (!nzchar(suppressWarnings(Sys.setlocale("LC_CTYPE", name))) || !isTRUE(l10n_info()[["Latin-1"]])) {
    testthat::skip("needs a latin1 locale (glibc's localedef and its locale sources)")
  }
  f(latin1 = name, utf8 = utf8)
}

latin1_ce <- rawToChar(as.raw(c(0x63, 0xe9)))  # "c\u00e9" in latin1, unmarked

# The same key, alone and inside other values.
key_shapes <- list(
  alone = function(x) x,
  "in a list" = function(x) list(x),
  "as a name" = function(x) stats::setNames(1, x),
  "as a factor level" = function(x) factor(x),
  "in a data frame" = function(x) data.frame(v = x, stringsAsFactors = FALSE),
  "in a call" = function(x) call("paste", x, quote(y)),
  "in a function" = function(x) {
    f <- function(y) NULL
    body(f) <- call("paste", x, quote(y))
    environment(f) <- globalenv()
    f
  }
)

# Has (one key and bulk), get, length and listing agree on one entry for
# both texts: one expectation, so that the loops below stay cheap.
expect_one_entry <- function(m, first, second, info) {
  seen <- list(length = length(m), has = c(hashmap_has(m, first), hashmap_has(m, second)),
               mhas = hashmap_mhas(m, list(first, second)), value = hashmap_get(m, second),
               listed = length(hashmap_keys(m)))
  expect_identical(seen, list(length = 1L, has = c(TRUE, TRUE), mhas = c(TRUE, TRUE),
                              value = "second", listed = 1L), info = info)
}

test_that("one text in two encodings is one entry, stored in either locale, in either order", {
  old <- Sys.getlocale("LC_CTYPE")
  on.exit(Sys.setlocale("LC_CTYPE", old), add = TRUE)
  utf8 <- use_utf8_locale()
  for (locales in list(c("C", utf8), c(utf8, "C"))) {
    for (shape in names(key_shapes)) {
      for (order in list(list(native_ce, marked_ce), list(marked_ce, native_ce))) {
        info <- paste(shape, "stored in", locales[[1]], if (identical(order[[1]], native_ce)) "native first" else "marked first")
        Sys.setlocale("LC_CTYPE", locales[[1]])
        first <- key_shapes[[shape]](order[[1]])
        second <- key_shapes[[shape]](order[[2]])
        m <- hashmap()
        m[[first]] <- "first"
        m[[second]] <- "second"
        expect_one_entry(m, first, second, info)
        Sys.setlocale("LC_CTYPE", locales[[2]])
        expect_one_entry(m, first, second, paste(info, "then read in", locales[[2]]))
        # The key first stored is the one kept (identical() tells the two
        # apart in the C locale).
        Sys.setlocale("LC_CTYPE", "C")
        expect_true(identical(hashmap_keys(m)[[1]], first), info = info)
        hashmap_delete(m, second)
        expect_identical(list(length(m), hashmap_has(m, first)), list(0L, FALSE), info = info)
      }
    }
    # The elements of a character vector, as bulk calls take them, and a set.
    Sys.setlocale("LC_CTYPE", locales[[1]])
    m <- hashmap(c(native_ce, marked_ce), 1:2)
    s <- hashset(list(native_ce, marked_ce))
    Sys.setlocale("LC_CTYPE", locales[[2]])
    expect_identical(length(m), 1L)
    expect_identical(unname(hashmap_mget(m, c(marked_ce, native_ce))), list(2L, 2L))
    expect_identical(length(s), 1L)
    expect_identical(hashset_mhas(s, c(native_ce, marked_ce)), c(TRUE, TRUE))
  }
})

test_that("native text meets marked text exactly where identical() in a UTF-8 locale says so", {
  old <- Sys.getlocale("LC_CTYPE")
  on.exit(Sys.setlocale("LC_CTYPE", old), add = TRUE)
  utf8 <- use_utf8_locale()
  text <- function(bytes, encoding = "unknown") `Encoding<-`(rawToChar(as.raw(bytes)), encoding)
  pairs <- list(
    "UTF-8 bytes" = list(a = native_ce, b = marked_ce),
    "latin1 bytes, a key of their own" = list(a = text(c(0x63, 0xe9)), b = text(c(0x63, 0xe9), "latin1")),
    "a code point past Unicode's end, which iconv() passes" =
      list(a = text(c(0x63, 0xf4, 0x90, 0x80, 0x80)), b = text(c(0x63, 0xf4, 0x90, 0x80, 0x80), "UTF-8"))
  )
  for (name in names(pairs)) {
    pair <- pairs[[name]]
    same <- identical(pair$a, pair$b)
    for (locale in c("C", utf8)) {
      Sys.setlocale("LC_CTYPE", locale)
      m <- hashmap(list(pair$a, list(pair$a)), 1:2)
      m[list(pair$b)] <- 3L
      m[list(list(pair$b))] <- 4L
      expect_identical(length(m), if (same) 2L else 4L, info = paste(name, "in", locale))
    }
  }
})

test_that("a restored map keeps one entry per key whatever the locale it is read in", {
  # The crafted state is made by the test package.
  inspect(hashmap())
  old <- Sys.getlocale("LC_CTYPE")
  on.exit(Sys.setlocale("LC_CTYPE", old), add = TRUE)
  utf8 <- use_utf8_locale()
  # A saved state holding both texts as two entries, as a map that told
  # them apart in the C locale wrote it.
  crafted <- new.env()
  sys.source(test_path("fixtures", "crafted-streams.R"), crafted)
  Sys.setlocale("LC_CTYPE", "C")
  state <- function(h) list(h, list(native_ce, list(marked_ce), marked_ce, list(native_ce)), list(1, 2, 3, 4), c(1, 16))
  restored <- crafted$read_crafted(crafted$own_map(state))
  saved <- unserialize(serialize(hashmap(list(native_ce, list(marked_ce)), list(1, 2)), NULL))
  # Merging the crafted pairs is said once, at the first use.
  expect_warning(length(restored), "^2 entries of this restored hashmap", class = "corvelle_warning_merged_keys")
  expect_silent(length(restored))
  for (m in list(restored, saved)) {
    for (locale in c("C", utf8)) {
      Sys.setlocale("LC_CTYPE", locale)
      expect_identical(length(m), 2L, info = locale)
      expect_identical(hashmap_mhas(m, list(native_ce, marked_ce, list(native_ce), list(marked_ce))), rep(TRUE, 4), info = locale)
      expect_length(hashmap_keys(m), 2L)
    }
    hashmap_delete(m, marked_ce)
    hashmap_delete(m, list(native_ce))
    expect_identical(length(m), 0L)
    expect_false(hashmap_has(m, native_ce))
  }
})

test_that("entries a latin1 session told apart, read in a UTF-8 one, are merged with a warning", {
  with_latin1_locale(function(latin1, utf8) {
    Sys.setlocale("LC_CTYPE", latin1)
    # Native latin1 text is read as UTF-8 by the map's rule: a key of its
    # own beside the marked text, though identical() here says the same.
    m <- hashmap(list(latin1_ce, marked_ce, list(latin1_ce), "x"), list(1, 2, 3, 4))
    expect_identical(length(m), 4L)
    values <- unlist(hashmap_values(m))
    kept <- values[values %in% 1:2][[2L]]
    bytes <- serialize(m, NULL)
    Sys.setlocale("LC_CTYPE", utf8)
    back <- unserialize(bytes)
    expect_warning(n <- length(back), "^1 entry .*listed last", class = "corvelle_warning_merged_keys")
    expect_identical(n, 3L)
    expect_identical(back[[marked_ce]], kept)
    expect_identical(hashmap_mget(back, list(list(marked_ce), "x")), list(3, 4))
    expect_identical(hashmap_mhas(back, hashmap_keys(back)), rep(TRUE, 3L))
  })
})

test_that("a rows() object read back in another locale hashes its re-encoded rows afresh", {
  with_latin1_locale(function(latin1, utf8) {
    Sys.setlocale("LC_CTYPE", latin1)
    r <- rows(data.frame(a = c(latin1_ce, "x"), stringsAsFactors = FALSE))
    invisible(hashset(r))  # the object now knows its rows' codes
    bytes <- serialize(r, NULL)
    Sys.setlocale("LC_CTYPE", utf8)
    back <- unserialize(bytes)
    m <- hashmap(back, 1:2)
    m[[list(marked_ce)]] <- 3L
    expect_identical(length(m), 2L)
    expect_identical(hashmap_mhas(m, hashmap_keys(m)), c(TRUE, TRUE))
    expect_identical(hashmap_mget(m, back), list(3L, 2L))
  })
})
