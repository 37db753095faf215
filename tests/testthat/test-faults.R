# Faults: memory running out while a key is serialized, R errors raised
# inside serialization, deep nesting. Each runs in a child R process, so a
# crash would show as a failed test rather than end the suite.

test_that("a key too large for memory is an R error and the map stays usable", {
  skip_on_os("windows")
  skip_under_sanitizer()
  # The writer of the key's bytes: the package's own (a raw vector), or R's
  # serializer (an environment holding one).
  for (writer in c("package", "R")) {
    child <- run_child("key-too-large", list(writer = writer), memory_limit_kb = 1500000)
    expect_identical(child$status, 0L, info = paste(child$output, collapse = "\n"))
    expect_true("OK" %in% child$output, info = paste(child$output, collapse = "\n"))
  }
})

test_that("deeply nested keys are stored or refused with an R error, never a crash", {
  child <- run_child("deep-keys")
  output <- paste(child$output, collapse = "\n")
  expect_identical(child$status, 0L, info = output)
  expect_true("OK" %in% child$output, info = output)
  expect_true(any(grepl("^1000 : TRUE", child$output)), info = output)
  # 100,000 levels would take identical() past an 8 MB stack: the key is
  # refused with the key-limit class, saying how deep it is.
  expect_true(any(grepl("^1e\\+05 : refused: this key is nested 100000 levels deep", child$output)),
              info = output)
})

test_that("a deep key hashed from deep inside R's recursion is an R error at worst", {
  child <- run_child("deep-key-in-recursion")
  output <- paste(child$output, collapse = "\n")
  expect_identical(child$status, 0L, info = output)
  expect_true("OK" %in% child$output, info = output)
  expect_true(any(grepl("^10 1990 : TRUE", child$output)), info = output)
})

test_that("Ctrl-C and time limits stop long calls quickly and leave the map unchanged", {
  skip_on_cran()
  skip_on_os("windows")
  # Each long call takes seconds when not stopped; its unit is the same work
  # at a few hundredth of the size, timed (as the overrun is, by the clock)
  # right before each trial in the same process, so the bound on how long
  # a call may run on past its stop scales with the machine's speed at that
  # moment instead of being a fixed number of seconds. A call that ran to
  # its end would take hundreds of units. A busy machine slows some trials
  # more than their units: up to three trials, and the best one counts.
  long_calls <- list(
    "bulk get" = c(call = "m[keys]", unit = "m[unit_keys]"),
    "bulk get of a vector" = c(call = "m[vector_keys]", unit = "m[unit_vector_keys]"),
    "bulk set" = c(call = "m[keys] <- 1", unit = "m[unit_keys] <- 1"),
    "bulk delete" = c(call = "hashmap_mdelete(m, keys)", unit = "hashmap_mdelete(hashmap_copy(m), unit_keys)"),
    "hashing a huge key" = c(call = "m[[1:1e10]] <- 1", unit = "m[[1:3e7]]")
  )
  allowed_units <- 40
  # The map, keys and timing are fixtures/long-calls.R's.
  run_on_for <- function(output) {
    number <- function(label) as.numeric(sub(paste0("^", label, " "), "", grep(paste0("^", label, " "), output, value = TRUE)))
    # In units, for the best trial.
    min(number("overrun") / pmax(number("unit"), 0.005))
  }
  limit <- 0.5
  for (name in names(long_calls)) {
    # A time limit: R's error, raised from inside the call. One top-level
    # loop: the trials stop at the first within the bound.
    child <- run_child("time-limit", list(call = long_calls[[name]][["call"]], unit = long_calls[[name]][["unit"]],
                                          limit = limit, allowed_units = allowed_units))
    output <- paste(child$output, collapse = "\n")
    expect_false(any(grepl("^result ", child$output) & !grepl("^result reached elapsed time limit", child$output)),
                 info = paste(name, output))
    expect_lt(run_on_for(child$output), allowed_units, label = paste(name, "ran on past its limit (units)"))
    expect_true("OK" %in% child$output, info = output)
  }
  # SIGINT from outside, as Ctrl-C sends it.
  output <- run_child("interrupted", interrupt = 0.3)$output
  text <- paste(output, collapse = "\n")
  expect_match(text, "result interrupted", info = text)
  expect_lt(run_on_for(output), allowed_units, label = "ran on past Ctrl-C (units)")
  expect_true("OK" %in% output, info = text)
})

test_that("bulk stores and refills are all or nothing when memory runs out", {
  skip_on_os("windows")
  skip_under_sanitizer()
  skip_under_valgrind()
  # With the address space bounded, the larger batches run out of memory at
  # different points; whichever it is, the map holds all of the batch or
  # none of it (see the fixture).
  child <- run_child("oom-bulk", memory_limit_kb = "900000")
  text <- paste(child$output, collapse = "\n")
  expect_true("OK" %in% child$output, info = text)
  # Some stored and some failed, or the bound tested nothing.
  expect_match(text, "stored", fixed = TRUE)
  expect_match(text, "failed", fixed = TRUE)
})

test_that("a key of many symbols hashes in time linear in their number", {
  skip_on_cran()
  skip_under_valgrind()
  symbols <- function(n) lapply(paste0("s", seq_len(n)), as.name)
  m <- hashmap("a", 1)
  small <- symbols(20000)
  large <- symbols(160000)
  # The same work timed both ways: the small key hashed eight times, the
  # large one (eight times the symbols) once. Linear, the times are alike
  # (measured: the large takes 2.1 to 2.5 times as long, as its symbols
  # outgrow the caches); quadratic, eight times that. Trials side by side, each the best of three,
  # so a busy machine slows both alike; the best trial counts.
  time <- function(key, times) {
    min(replicate(3, system.time(for (i in seq_len(times)) m[[key]])[["elapsed"]]))
  }
  time(small, 1)
  time(large, 1)
  ratios <- numeric()
  for (trial in 1:5) {
    ratios[trial] <- time(large, 1) / max(time(small, 8), 0.002)
    if (ratios[trial] < 5) break
  }
  expect_lt(min(ratios), 5)
  # Symbols as attribute names too.
  x <- 1
  attributes(x) <- setNames(as.list(seq_len(2000)), paste0("a", seq_len(2000)))
  expect_identical(hashmap(list(x), list("attrs"))[[x]], "attrs")
})

test_that("identical() running out of memory inside a lookup leaves the map usable", {
  skip_on_os("windows")
  skip_under_sanitizer()
  skip_under_valgrind()
  # Two compact sequences of 3e8 integers hash without being expanded, but
  # identical() expands both (2.4 GB): more than the child may have.
  child <- run_child("oom-identical", memory_limit_kb = "2000000")
  text <- paste(child$output, collapse = "\n")
  expect_true("OK" %in% child$output, info = text)
  expect_match(text, "lookup failed", fixed = TRUE)
  expect_match(text, "bulk failed 2", fixed = TRUE)
})

test_that("a removal whose compaction finds no memory still succeeds, and compacts later", {
  skip_on_os("windows")
  skip_under_valgrind()
  # Half the slots of the lists are stale at the last removal, so it
  # compacts: two new lists of 16 MB, where R's vector heap is bounded to
  # leave less than that free.
  child <- run_child("compaction-without-memory")
  text <- paste(child$output, collapse = "\n")
  expect_true("OK" %in% child$output, info = text)
  # The removals succeeded with the stale slots kept (2e6 used), and the
  # next call compacted them away.
  expect_match(text, "bulk removed 999999 2e+06", fixed = TRUE)
  expect_match(text, "single removed 999999 2e+06", fixed = TRUE)
  expect_match(text, "bulk later 999998 999998", fixed = TRUE)
  expect_match(text, "single later 999998 999998", fixed = TRUE)
})

# A list whose elements come from an ALTREP class that calls `callback(i)`
# as element i is read; NULL before R 4.3, which has no ALTREP lists.
hook_list <- function(values, callback) call_inspector("corvelle_test_hook_list", values, callback)
skip_without_altrep_lists <- function() {
  if (is.null(hook_list(list(), function(i) NULL))) skip("R before 4.3 has no ALTREP lists")
}

test_that("an ALTREP list failing part way through a bulk call leaves the map whole", {
  skip_without_altrep_lists()
  failing <- function(values) {
    hook_list(values, function(i) if (i == 2) stop("element ", i, " is unreadable"))
  }
  three <- list("x", "y", "z")
  calls <- list(
    "stored keys" = function(m) call_native("C_hashmap_set_range", m, failing(three), three, TRUE),
    "stored values" = function(m) call_native("C_hashmap_set_range", m, three, failing(three), TRUE),
    "looked-up keys" = function(m) call_native("C_hashmap_get_range", m, failing(list("a", "b"))),
    "tested keys" = function(m) call_native("C_hashmap_contains_range", m, failing(list("a", "b"))),
    "removed keys" = function(m) call_native("C_hashmap_remove_range", m, failing(list("a", "b"))),
    "pairs" = function(m) call_native("C_hashmap_fromlist", m, failing(list(three, three))),
    "refill keys" = function(m) call_native("C_hashmap_fromlist", m, list(failing(three), three)),
    "refill values" = function(m) call_native("C_hashmap_fromlist", m, list(three, failing(three))),
    "public store" = function(m) m[failing(three)] <- three,
    "public lookup" = function(m) hashmap_mget(m, failing(list("a", "b")))
  )
  for (what in names(calls)) {
    m <- hashmap(list("a", "b"), list(1, 2))
    expect_error(calls[[what]](m), "element 2 is unreadable", info = what)
    expect_same_entries(m, hashmap(list("a", "b"), list(1, 2)))
    m[["after"]] <- 3
    expect_identical(m[list("a", "after")], list(1, 3), info = what)
  }
})

test_that("a working ALTREP list serves every bulk call as the plain list would", {
  skip_without_altrep_lists()
  read <- integer()
  counted <- function(values) hook_list(values, function(i) read[length(read) + 1L] <<- i)
  keys <- list("a", 1:3, list(x = 1))
  values <- list(1, "two", NULL)
  m <- hashmap()
  m[counted(keys)] <- counted(values)
  expect_same_entries(m, hashmap(keys, values))
  expect_identical(hashmap_mget(m, counted(rev(keys))), rev(values))
  expect_identical(hashmap_mhas(m, counted(list("a", "absent"))), c(TRUE, FALSE))
  hashmap_mdelete(m, counted(keys[1]))
  expect_identical(length(m), 2L)
  call_native("C_hashmap_fromlist", m, counted(list(counted(keys), counted(values))))
  expect_same_entries(m, hashmap(keys, values))
  expect_true(length(read) > 0)
})

test_that("the test package's key hash passes on an R error from inside hashing", {
  failing <- hook_integer(1:3, function() stop("unreadable"), "region")
  expect_error(key_hash(failing), "unreadable")
  expect_identical(key_hash(1:3), key_hash(1:3))
})

# Evaluates `code` with the interrupt checks watched (see the test
# package): what `m` held at each check, and, with `stop_at`, an R error
# raised at that check as an interrupt would be.
watch_checks <- function(m, code, stop_at = 0L) {
  if (!isTRUE(call_inspector("corvelle_test_watch_checks", m, as.integer(stop_at)))) {
    skip("R has no event hook to watch interrupt checks through on this platform")
  }
  on.exit(call_inspector("corvelle_test_watch_checks", NULL, 0L))
  result <- tryCatch({ force(code); "ran" }, error = conditionMessage)
  list(result = result, checks = call_inspector("corvelle_test_checks_seen"))
}

test_that("a bulk store checks for interrupts between its allocations and while it makes its keys", {
  # Each large allocation may make R collect, for long in a large heap,
  # with no check inside: a time limit passed meanwhile must be seen right
  # after it, not once the next allocation (and its collection) is over.
  n <- 20000
  m <- hashmap()
  seen <- watch_checks(m, call_native("C_hashmap_set_range", m, seq_len(n) + 0.5, as.list(seq_len(n)), TRUE))
  expect_identical(seen$result, "ran")
  checks <- as.data.frame(seen$checks)
  with(checks, {
    expect_true(any(key_slots >= n & value_slots < n), label = "a check between the two lists' growth")
    expect_true(any(value_slots >= n & buckets < n), label = "a check between the lists' and the buckets' growth")
    expect_true(any(buckets >= n & key_filled == 0), label = "a check before the keys are made")
    expect_true(any(key_filled > 0 & key_filled < n), label = "a check while the keys are made")
  })
  expect_identical(length(m), as.integer(n))
})

test_that("an interrupt at any check of a bulk call leaves the map as it was", {
  n <- 10000
  old <- as.list(seq_len(n) * 2)
  calls <- list(
    "store of a list into a map" = function(m) call_native("C_hashmap_set_range", m, as.list(seq_len(n)), as.list(-seq_len(n)), TRUE),
    "store of a vector into a map" = function(m) call_native("C_hashmap_set_range", m, seq_len(n) * 1, as.list(-seq_len(n)), FALSE),
    "store into an empty map" = function(m) call_native("C_hashmap_set_range", m, as.list(seq_len(n)), as.list(-seq_len(n)), TRUE),
    # Keys stored twice by one call: some inserted then overwritten, some
    # overwritten twice; undoing must end with each key's value before it.
    "store repeating its keys into a map" = function(m) call_native("C_hashmap_set_range", m, as.list(rep(seq_len(n / 2) * 1, 2)), as.list(-seq_len(n)), TRUE),
    refill = function(m) call_native("C_hashmap_fromlist", m, list(as.list(seq_len(n)), as.list(-seq_len(n)))),
    "bulk delete" = function(m) call_native("C_hashmap_remove_range", m, as.list(seq_len(n))),
    clone = function(m) call_native("C_hashmap_clone", m)
  )
  for (name in names(calls)) {
    before <- if (name == "store into an empty map") list() else old
    m <- hashmap(before, before)
    checks <- nrow(watch_checks(m, calls[[name]](m))$checks)
    expect_gt(checks, 0)
    for (k in seq_len(checks)) {
      m <- hashmap(before, before)
      seen <- watch_checks(m, calls[[name]](m), stop_at = k)
      info <- paste(name, "stopped at check", k)
      expect_match(seen$result, "stopped at interrupt check", info = info)
      expect_same_entries(m, hashmap(before, before))
      m[["after"]] <- 1
      expect_identical(m[["after"]], 1, info = info)
    }
  }
})
