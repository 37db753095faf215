# same_key(a, b), the R side's answer to "are these one key?", gives the
# map's own rule: pairs identical() calls the same whose representations
# differ are one key, near-twins are not.

nan_with_payload <- function(payload) {
  # A quiet NaN whose low word is `payload` (R's NA has 1954 there).
  readBin(as.raw(c(payload, 0, 0, 0, 0, 0, 0xf8, 0x7f)), "double")
}

test_that("same_key() tells one key from two as the map does", {
  env <- new.env()
  cases <- list(
    list("one text, UTF-8 and latin1", "caf\u00e9", iconv("caf\u00e9", "UTF-8", "latin1"), TRUE),
    list("0 and -0", 0, -0, TRUE),
    list("NaNs of two payloads", NaN, nan_with_payload(1), TRUE),
    list("attributes in another order", structure(1, a = 1, b = 2), structure(1, b = 2, a = 1), TRUE),
    list("a compact sequence and its elements", 1:3, c(1L, 2L, 3L), TRUE),
    list("a list built twice", list(1, "x"), list(1, "x"), TRUE),
    list("one environment", env, env, TRUE),
    list("NA and NaN", NA_real_, NaN, FALSE),
    list("1L and 1", 1L, 1, FALSE),
    list("two strings", "a", "b", FALSE),
    list("text marked bytes and UTF-8", `Encoding<-`("caf\u00e9", "bytes"), "caf\u00e9", FALSE),
    list("two environments alike", new.env(), new.env(), FALSE),
    list("NULL and an empty list", NULL, list(), FALSE)
  )
  for (case in cases) {
    expect_identical(same_key(case[[2L]], case[[3L]]), case[[4L]], info = case[[1L]])
    expect_identical(same_key(case[[3L]], case[[2L]]), case[[4L]], info = case[[1L]])
  }
})

test_that("same_key() follows the map where identical() follows the locale", {
  # In the C locale identical() reads unmarked text through the locale, so
  # it calls UTF-8 bytes left unmarked and the same text marked UTF-8
  # different; the map, and so same_key(), does not.
  native <- rawToChar(as.raw(c(0x63, 0xc3, 0xa9)))
  old <- Sys.getlocale("LC_CTYPE")
  on.exit(Sys.setlocale("LC_CTYPE", old), add = TRUE)
  Sys.setlocale("LC_CTYPE", "C")
  expect_false(identical(native, "c\u00e9"))
  expect_true(same_key(native, "c\u00e9"))
})
