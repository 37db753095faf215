# Keys, values and both, in the table's order.

test_that("keys, values and tolist correspond slot by slot", {
  keys <- c(as.list(letters), list(1L, 2, NULL, list("nested")))
  values <- lapply(seq_along(keys), function(i) i * 10)
  m <- hashmap(keys, values)
  k <- call_native("C_hashmap_getkeys", m)
  v <- call_native("C_hashmap_getvals", m)
  both <- call_native("C_hashmap_tolist", m)
  expect_named(both, c("keys", "values"))
  expect_identical(both$keys, k)
  expect_identical(both$values, v)
  expect_length(k, length(keys))
  for (i in seq_along(k)) {
    expect_identical(v[[i]], values[[match_key(keys, k[[i]])]], info = paste("slot", i))
  }
  expect_identical(call_native("C_hashmap_getkeys", m), k)
})

test_that("an empty map lists nothing", {
  m <- call_native("C_hashmap_init")
  expect_identical(call_native("C_hashmap_getkeys", m), list())
  expect_identical(call_native("C_hashmap_getvals", m), list())
  expect_identical(call_native("C_hashmap_tolist", m), list(keys = list(), values = list()))
})

test_that("listing order is the table's: stable, and kept by copies and restored maps", {
  forward <- hashmap(as.list(1:50), as.list(1:50))
  backward <- hashmap(as.list(50:1), as.list(50:1))
  expect_setequal(unlist(hashmap_keys(forward)), unlist(hashmap_keys(backward)))
  order <- hashmap_keys(forward)
  expect_identical(hashmap_keys(forward), order)
})

# Maps of many sizes and histories: built at once, grown one key at a time
# (every rehash on the way), and thinned out after growing (more buckets
# than entries).
order_cases <- list(
  "empty" = function() hashmap(),
  "one key" = function() hashmap(list("a"), list(1)),
  "built, 2" = function() hashmap(list(1L, 2L), list("a", "b")),
  "built, 50" = function() hashmap(as.list(1:50), as.list(1:50)),
  "built, 5000 strings" = function() hashmap(as.list(sprintf("k%d", 1:5000)), as.list(1:5000)),
  "grown, 3000" = function() {
    m <- hashmap()
    for (i in 1:3000) m[[i]] <- i
    m
  },
  "thinned, 20000 to 300" = function() {
    m <- hashmap(as.list(1:20000), as.list(1:20000))
    hashmap_mdelete(m, as.list(301:20000))
    m
  },
  "mixed keys" = function() hashmap(list("a", 1L, 2, NULL, list(1, "x"), quote(s), TRUE), as.list(1:7))
)

test_that("copies, clones and restored maps list in the source's order, at every size", {
  for (name in names(order_cases)) {
    m <- order_cases[[name]]()
    entries <- hashmap_entries(m)
    copy <- hashmap_copy(m)
    expect_identical(hashmap_entries(copy), entries, info = name)
    expect_identical(hashmap_keys(call_native("C_hashmap_clone", m)), entries$keys, info = name)
    restored <- unserialize(serialize(m, NULL))
    expect_identical(hashmap_entries(restored), entries, info = name)
    # Keys and values listed apart agree with the entries, in each.
    for (map in list(copy, restored)) {
      expect_identical(list(keys = hashmap_keys(map), values = hashmap_values(map)), entries, info = name)
    }
    # A copy of a restored map, and a restored copy, keep it too.
    expect_identical(hashmap_entries(hashmap_copy(restored)), entries, info = name)
    expect_identical(hashmap_entries(unserialize(serialize(copy, NULL))), entries, info = name)
  }
})

test_that("laying the nodes out in the table's order keeps the listing order", {
  m <- hashmap(as.list(sprintf("k%04d", 1:3000)), as.list(1:3000))
  # Keys stored one by one land apart from their neighbours in the order;
  # after enough of them the table is laid out again. A copy taken just
  # before each store gets the same store without being laid out then, so
  # the two list alike only if laying out kept the order.
  extra <- sprintf("x%04d", 1:3000)
  scattered <- FALSE
  laid_out <- FALSE
  for (i in seq_along(extra)) {
    before <- hashmap_copy(m)
    hashmap_set(m, extra[[i]], i)
    hashmap_set(before, extra[[i]], i)
    in_order <- inspect(m)[["nodes_in_order"]]
    if (in_order < 0.9) scattered <- TRUE
    if (scattered && in_order > 0.99) {
      laid_out <- TRUE
      break
    }
  }
  # Where the standard library lists nodes stored one by one next to each
  # other in memory anyway, nothing needs laying out and there is nothing
  # to compare.
  if (!scattered) skip("this table lists nodes stored one by one in memory order: nothing was laid out")
  expect_true(laid_out)
  expect_identical(hashmap_keys(m), hashmap_keys(before))
  gc()
  expect_identical(hashmap_mget(m, as.list(extra[seq_len(i)])), as.list(seq_len(i)))
  expect_identical(hashmap_mget(m, as.list(sprintf("k%04d", 1:3000))), as.list(1:3000))
})

test_that("maps and sets inside lists and data frames print as their kind and size", {
  m <- hashmap(c("a", "b"), 1:2)
  s <- hashset(1:1000)
  # R's format() of a list, which data frames' list columns print through.
  expect_identical(format(list(m, s, 1, "z")), c("<hashmap[2]>", "<hashset[1,000]>", "1", "z"))
  d <- data.frame(id = 1:2)
  d$held <- list(m, s)
  # Columns marked I() print each element with toString().
  frames <- list(
    "a list column" = d,
    "an I() column" = as.data.frame(hashmap(c("m", "s"), list(m, s)))
  )
  # tibble, where it is installed: the package does not depend on it, nor
  # suggest it, so it is reached by name.
  if (nzchar(system.file(package = "tibble"))) {
    frames$tibble <- getExportedValue("tibble", "tibble")(held = list(m, s))
  }
  for (name in names(frames)) {
    shown <- capture.output(print(frames[[name]]))
    expect_match(shown, "<hashmap[2]>", fixed = TRUE, all = FALSE, info = name)
    expect_match(shown, "<hashset[1,000]>", fixed = TRUE, all = FALSE, info = name)
  }
  # A set held by a map shows as a set, not as a pointer.
  expect_match(format(hashmap("k", list(hashset("x")))), "\"k\" -> <hashset: 1 element>",
               fixed = TRUE, all = FALSE)
  # unlist() called by anything but format() still has no elements to give.
  for (x in list(m, s)) {
    expect_error(unlist(x), "unlist() does not work on a hash", fixed = TRUE, class = "corvelle_error_argument")
    expect_error(lapply(list(x), unlist), "unlist() does not work on a hash", fixed = TRUE)
  }
})

# Listings as vectors: one table of items, what each lists as (or the words
# of its error), checked through keys, set elements and values alike.
vector_cases <- function() {
  d <- as.Date(c("2026-12-25", "2027-01-01", "2027-02-03"))
  at <- as.POSIXct(c("2026-12-25 10:00", "2026-12-26 11:30"), tz = "America/New_York")
  lv <- c("lo", "mid", "hi")
  attributes_differ <- "differ in their class or attributes"
  list(
    "strings" = list(list("b", NA_character_, "a"), c("b", NA, "a")),
    "integers" = list(list(3L, NA_integer_, -1L), c(3L, NA, -1L)),
    "doubles" = list(list(2.5, NaN, -0.5, Inf), c(2.5, NaN, -0.5, Inf)),
    "logicals" = list(list(TRUE, NA), c(TRUE, NA)),
    "complex" = list(list(1i, 2 + 0i), c(1i, 2 + 0i)),
    "one item" = list(list("only"), "only"),
    "Dates" = list(as.list(d), d),
    "factors with one set of levels" = list(as.list(factor(c("hi", "lo"), levels = lv)),
                                            factor(c("hi", "lo"), levels = lv)),
    "times in one zone" = list(as.list(at), at),
    "difftimes in one unit" = list(as.list(as.difftime(c(90, 5), units = "mins")),
                                   as.difftime(c(90, 5), units = "mins")),
    # No element of a vector has a name: c(x = 1) and 1 are two keys.
    "a key with a name" = list(list(c(x = 1), 1), list(error = "the key c(x = 1) has a name")),
    "named Dates" = list(list(c(x = d[1]), d[2]), list(error = "has a name")),
    "an attribute elements drop" = list(list(structure(1, label = "x"), structure(2, label = "x")),
                                        list(error = "has attributes that an element of a vector does not keep")),
    "a malformed factor" = list(list(factor("a"), structure(5L, levels = "a", class = "factor")),
                                list(error = "the key structure(5L, levels = \"a\", class = \"factor\") is a malformed factor")),
    "mixed types" = list(list(1L, "a"), list(error = "character keys and integer keys")),
    "integer next to double" = list(list(1L, 2.5), list(error = "double keys and integer keys")),
    "NULL item" = list(list("a", NULL), list(error = "the key NULL is not a single value")),
    "length-2 item" = list(list("a", c("b", "c")), list(error = 'the key c("b", "c") is not a single value')),
    "list item" = list(list("a", list("b")), list(error = "the key list(\"b\") is not a single value")),
    "factors with different levels" = list(list(factor("a"), factor("b")), list(error = attributes_differ)),
    "times in two zones" = list(list(at[1], as.POSIXct("2026-12-25", tz = "UTC")), list(error = attributes_differ)),
    "difftimes in two units" = list(list(as.difftime(1, units = "secs"), as.difftime(1, units = "mins")),
                                    list(error = attributes_differ)),
    "a Date next to its number" = list(list(d[1], as.numeric(d[2])), list(error = attributes_differ)),
    "Dates stored as integer and double" = list(list(structure(1L, class = "Date"), d[1]),
                                                list(error = "double keys and integer keys"))
  )
}

test_that("keys, elements and values list as vectors when each is a single value of one type and class", {
  for (name in names(vector_cases())) {
    case <- vector_cases()[[name]]
    items <- case[[1]]
    m <- hashmap(items, seq_along(items))
    s <- hashset(items)
    v <- hashmap(seq_along(items), items)
    if (is.list(case[[2]])) {
      message <- case[[2]]$error
      expect_error(hashmap_keys(m, as_vector = TRUE), message, fixed = TRUE, class = "corvelle_error_argument",
                   info = name)
      expect_error(hashset_elements(s, as_vector = TRUE), gsub("key", "element", message), fixed = TRUE,
                   info = name)
      expect_error(hashmap_values(v, as_vector = TRUE), gsub("key", "value", message), fixed = TRUE, info = name)
      next
    }
    expected <- case[[2]]
    keys <- hashmap_keys(m, as_vector = TRUE)
    # In the listing's order, each element (as the bulk verbs read one) the
    # listed key itself, so the vector finds every entry.
    expect_identical(as.list(keys), hashmap_keys(m), info = name)
    expect_identical(unname(hashmap_mget(m, keys)), hashmap_values(m), info = name)
    expect_setequal(as.character(keys), as.character(expected))
    expect_identical(hashset_elements(s, as_vector = TRUE), keys, info = name)
    # Values sorted by their integer keys come back in the items' order.
    expect_identical(hashmap_values(v, sort = TRUE, as_vector = TRUE), expected, info = name)
    expect_identical(as.list(hashmap_values(v, as_vector = TRUE)), hashmap_values(v), info = name)
  }
})

test_that("as.data.frame() has the vector listing as a column where there is one, a list column otherwise", {
  items_of <- function(column) if (is.list(column)) unclass(column) else as.list(column)
  for (name in names(vector_cases())) {
    case <- vector_cases()[[name]]
    items <- case[[1]]
    m <- hashmap(items, seq_along(items))
    v <- hashmap(seq_along(items), items)
    if (grepl("malformed", name)) {
      expect_error(as.data.frame(m), "the key structure(5L, levels = \"a\", class = \"factor\") is a malformed",
                   fixed = TRUE, class = "corvelle_error_argument")
      expect_error(as.data.frame(v), "the value structure(5L", fixed = TRUE, class = "corvelle_error_argument")
      next
    }
    d <- as.data.frame(m)
    # Each row's key finds that row's value: distinct keys never merge.
    expect_identical(unname(hashmap_mget(m, d$key)), as.list(d$value), info = name)
    expect_identical(items_of(d$key), hashmap_keys(m), info = name)
    if (is.list(case[[2]])) {
      expect_s3_class(d$key, "AsIs")
    } else {
      expect_identical(d$key, hashmap_keys(m, as_vector = TRUE), info = name)
    }
    # A value column holds the values as they are, and prints.
    expect_identical(items_of(as.data.frame(v, sort = TRUE)$value), unname(items), info = name)
    expect_no_error(capture.output(print(d), print(as.data.frame(v))))
  }
})

test_that("printing shows what a map holds, whatever it is", {
  bad <- structure(5L, levels = "a", class = "factor")
  unusable <- version_2_handle()
  m <- hashmap(list(bad, "held"), list(1, unusable))
  s <- hashset(list(bad, factor("a")))
  expect_match(format(m), "<malformed factor [1]> -> 1", fixed = TRUE, all = FALSE)
  expect_match(format(m), "\"held\" -> <hashmap: unusable>", fixed = TRUE, all = FALSE)
  expect_match(format(s), "<malformed factor [1]>", fixed = TRUE, all = FALSE)
  expect_match(format(list(unusable)), "<hashmap[unusable]>", fixed = TRUE)
  expect_no_error(capture.output(print(m), print(s), str(hashmap(list(bad), 1))))
  # Listings that R could not print refuse, naming the key.
  expect_error(hashmap_keys(m, as_vector = TRUE), "the key structure(5L", fixed = TRUE,
               class = "corvelle_error_argument")
  expect_error(hashset_elements(s, as_vector = TRUE), "is a malformed factor", class = "corvelle_error_argument")
  expect_error(hashmap_keys(m, sort = TRUE), class = "corvelle_error_argument")
  expect_identical(hashmap_mget(m, hashmap_keys(m)), hashmap_values(m))
})

test_that("vector listings of empty maps, sorted keys and the argument's own errors", {
  expect_identical(hashmap_keys(hashmap(), as_vector = TRUE), logical())
  expect_identical(hashmap_values(hashmap(), sort = TRUE, as_vector = TRUE), logical())
  expect_identical(hashset_elements(hashset(), as_vector = TRUE), logical())
  m <- hashmap(c("pear", "Apple", "fig"), c(2L, 3L, 1L))
  expect_identical(hashmap_keys(m, sort = TRUE, as_vector = TRUE), c("Apple", "fig", "pear"))
  expect_identical(hashmap_values(m, sort = TRUE, as_vector = TRUE), c(3L, 1L, 2L))
  expect_identical(hashset_elements(hashset(c(3, 1, 2)), sort = TRUE, as_vector = TRUE), c(1, 2, 3))
  expect_error(hashmap_keys(hashmap(list(factor("a"), factor("b")), 1), sort = TRUE, as_vector = TRUE),
               "cannot sort this map's keys", class = "corvelle_error_argument")
  for (bad in list(NA, "yes", c(TRUE, TRUE))) {
    expect_error(hashmap_keys(m, as_vector = bad), "`as_vector` must be TRUE or FALSE",
                 class = "corvelle_error_argument")
  }
  expect_error(hashmap_values(hashmap(c("a", "b"), list(sum, 1)), as_vector = TRUE),
               "the value <function> is not a single value", fixed = TRUE)
})
