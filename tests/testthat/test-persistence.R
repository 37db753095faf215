# Maps survive R's serialization: saveRDS(), serialize(), save(), saved
# workspaces and parallel workers.

# A map holding the key contract's kinds of keys, environments included.
persisted_map <- function() {
  e <- new.env()
  assign("x", 1, envir = e)
  keys <- list("a", 1L, 2.5, -0, NA_real_, list(1, "b"), data.frame(x = 1:2), factor("lo"),
               c(a = 1), sum, quote(f(x)), e, NULL)
  m <- hashmap(keys, as.list(seq_along(keys)))
  list(map = m, env = e)
}

# Fresh objects equal to persisted_map()'s keys, for probing a restored map.
fresh_keys <- function() {
  list("a", 1L, 2.5, 0, NA_real_, list(1, "b"), data.frame(x = 1:2), factor("lo"), c(a = 1),
       sum, quote(f(x)), NULL)
}

test_that("maps round-trip through every version-3 route in one session", {
  routes <- list(
    "saveRDS, gzip" = function(x) {
      path <- tempfile()
      saveRDS(x, path)
      readRDS(path)
    },
    "saveRDS, uncompressed" = function(x) {
      path <- tempfile()
      saveRDS(x, path, compress = FALSE)
      readRDS(path)
    },
    "serialize, xdr" = function(x) unserialize(serialize(x, NULL)),
    "serialize, native" = function(x) unserialize(serialize(x, NULL, xdr = FALSE)),
    "serialize, ascii" = function(x) unserialize(serialize(x, NULL, ascii = TRUE)),
    "save and load" = function(x) {
      path <- tempfile()
      saved <- x
      save(saved, file = path)
      rm(saved)
      load(path)
      saved
    }
  )
  for (route in names(routes)) {
    made <- persisted_map()
    restored <- routes[[route]](made$map)
    expect_true(is_hashmap(restored), info = route)
    expect_identical(length(restored), length(made$map), info = route)
    expect_identical(restored[fresh_keys()], as.list(c(1:11, 13L)), info = route)
    # The environment key is a new environment now, found as itself.
    env_key <- Filter(is.environment, hashmap_keys(restored))[[1]]
    expect_false(identical(env_key, made$env), info = route)
    expect_identical(restored[[env_key]], 12L, info = route)
    expect_identical(get("x", envir = env_key), 1, info = route)
    expect_null(restored[[made$env]], info = route)
    # Independent of the original.
    restored[["new"]] <- 1
    expect_null(made$map[["new"]], info = route)
  }
})

test_that("only live entries are saved: nothing removed or overwritten comes back", {
  m <- hashmap(as.list(1:1000), as.list(1:1000))
  m[["gone"]] <- "REMOVED-VALUE-MARKER"
  m[["kept"]] <- "OVERWRITTEN-VALUE-MARKER"
  m[["kept"]] <- "kept"
  hashmap_mdelete(m, c(as.list(1:900), "gone"))
  bytes <- serialize(m, NULL)
  text <- rawToChar(bytes[bytes != as.raw(0)])
  expect_false(grepl("REMOVED-VALUE-MARKER", text, fixed = TRUE, useBytes = TRUE))
  expect_false(grepl("OVERWRITTEN-VALUE-MARKER", text, fixed = TRUE, useBytes = TRUE))
  restored <- unserialize(bytes)
  expect_identical(length(restored), 101L)
  expect_identical(restored[["kept"]], "kept")
  expect_null(restored[["gone"]])
  expect_lte(length(bytes), length(serialize(hashmap_entries(m), NULL)) + 1024)
})

test_that("references restore as references", {
  m <- hashmap("a", 1)
  # Two names for one map in one stream: one map.
  both <- unserialize(serialize(list(m, m), NULL))
  both[[1]][["b"]] <- 2
  expect_identical(both[[2]][["b"]], 2)
  # Two reads: two independent maps.
  bytes <- serialize(m, NULL)
  first <- unserialize(bytes)
  second <- unserialize(bytes)
  first[["c"]] <- 3
  expect_null(second[["c"]])
  # Maps as values, a map holding itself, two maps holding each other.
  a <- hashmap("name", "a")
  b <- hashmap("name", "b")
  a[["other"]] <- b
  b[["other"]] <- a
  a[["self"]] <- a
  restored <- unserialize(serialize(a, NULL))
  expect_identical(restored[["self"]], restored)
  expect_identical(restored[["other"]][["other"]], restored)
  expect_identical(restored[["other"]][["name"]], "b")
  # A cycle through an environment.
  e <- new.env()
  e$map <- a
  a[["env"]] <- e
  again <- unserialize(serialize(e, NULL))
  expect_identical(again$map[["env"]], again)
})

test_that("keys that hold maps or environments are found after a round trip", {
  inner <- hashmap("k", 1)
  e <- new.env()
  outer <- hashmap(list(inner, list(inner, "x"), e), list("map", "list holding a map", "env"))
  outer[[outer]] <- "itself"
  restored <- unserialize(serialize(list(outer, inner, e), NULL))
  new_outer <- restored[[1]]
  expect_identical(new_outer[[restored[[2]]]], "map")
  expect_identical(new_outer[[list(restored[[2]], "x")]], "list holding a map")
  expect_identical(new_outer[[restored[[3]]]], "env")
  expect_identical(new_outer[[new_outer]], "itself")
  # A cycle: a map used as a key inside the map it holds.
  a <- hashmap()
  b <- hashmap()
  a[["b"]] <- b
  b[[a]] <- "a as a key"
  back <- unserialize(serialize(a, NULL))
  expect_identical(back[["b"]][[back]], "a as a key")
})

test_that("saving a map or a set with version 2 is an error, and the map stays whole", {
  # Version 2 has no room for a map's entries: each route stops with the
  # error, never succeeds with them gone.
  routes <- list(
    "serialize" = function(x) serialize(x, NULL, version = 2),
    "serialize, ascii" = function(x) serialize(x, NULL, version = 2, ascii = TRUE),
    "serialize, native" = function(x) serialize(x, NULL, version = 2, xdr = FALSE),
    "saveRDS" = function(x) saveRDS(x, tempfile(), version = 2),
    "save" = function(x) save(x, file = tempfile(), version = 2),
    "save, version 1" = function(x) suppressWarnings(save(x, file = tempfile(), version = 1)),
    "in a list" = function(x) serialize(list(1, x), NULL, version = 2),
    "as a value in a map" = function(x) serialize(hashmap("inner", list(x)), NULL, version = 2),
    "in an environment" = function(x) serialize(list2env(list(x = x)), NULL, version = 2)
  )
  m <- hashmap(list("a", list(1, "b")), list(1, 2))
  s <- hashset(c("x", "y"))
  for (route in names(routes)) {
    for (x in list(m, s, hashmap())) {
      expect_error(routes[[route]](x), "cannot be saved with serialization version 2", fixed = TRUE,
                   class = "corvelle_error_argument", info = route)
    }
  }
  expect_error(saveRDS(m, tempfile(), version = 2), "a hashmap .* Save it with version 3")
  expect_error(saveRDS(s, tempfile(), version = 2), "a hashset .* Save it with version 3")
  # The error names the user's call, which R was running.
  path <- tempfile()
  refusal <- tryCatch(saveRDS(m, path, version = 2), error = identity)
  expect_identical(conditionCall(refusal), quote(saveRDS(m, path, version = 2)))
  save_in <- function(x) serialize(x, NULL, version = 2L)
  expect_identical(conditionCall(tryCatch(save_in(s), error = identity)), quote(serialize(x, NULL, version = 2L)))
  # R stops the collector while the writer reads a vector's elements; it
  # runs again after the error.
  log <- new.env()
  local(reg.finalizer(new.env(), function(e) assign("collected", TRUE, envir = log)))
  gc(full = TRUE)
  expect_true(exists("collected", envir = log))
  expect_identical(m[list("a", list(1, "b"))], list(1, 2))
  expect_identical(hashset_elements(unserialize(serialize(s, NULL)), sort = TRUE), list("x", "y"))
  expect_identical(unserialize(serialize(m, NULL, version = 3))[["a"]], 1)
})

test_that("a map saved with version 2 by an earlier Corvelle is restored unusable, with a message that says why", {
  old <- version_2_handle()
  expect_true(is_hashmap(old))
  expect_error(old[["a"]], "saved with serialization version 2", class = "corvelle_error_unusable")
  expect_error(length(old), "save it again with version 3")
})

test_that("restored maps are freed when unreachable, and keep their values alive until then", {
  log <- new.env()
  local({
    m <- hashmap()
    m[["k"]] <- new.env()
    restored <- unserialize(serialize(m, NULL))
    reg.finalizer(restored[["k"]], function(e) assign("value", TRUE, envir = log))
    rm(m)
    gc(full = TRUE)
    expect_false(collected(log, "value"))
    expect_true(is.environment(restored[["k"]]))
    NULL
  })
  expect_true(collected(log, "value"))
})

test_that("a fresh session reads a saved map and a saved workspace", {
  dir <- tempfile()
  dir.create(dir)
  path <- file.path(dir, "map.rds")
  made <- persisted_map()
  saveRDS(made$map, path)
  child <- run_child("read-saved-map", list(path = path), library = FALSE)
  expect_true("OK" %in% child$output, info = paste(child$output, collapse = "\n"))
  # save.image() and a session started with --restore.
  workspace <- run_child("save-workspace", dir = dir)
  expect_identical(workspace$status, 0L)
  restored <- run_child("restored-workspace", dir = dir, args = "--restore")
  expect_true("OK" %in% restored$output, info = paste(restored$output, collapse = "\n"))
})

test_that("parallel workers get working copies, and send back independent maps", {
  skip_on_cran()
  skip_under_valgrind()
  m <- hashmap(list("a", list(1, 2)), list(1, 2))
  # Workers run without the parent's preloads (see run_child()).
  if (!sanitized()) {
    preload <- Sys.getenv("LD_PRELOAD")
    Sys.setenv(LD_PRELOAD = "")
    on.exit(Sys.setenv(LD_PRELOAD = preload), add = TRUE)
  }
  cluster <- parallel::makePSOCKcluster(1L, rscript_args = "--vanilla")
  on.exit(parallel::stopCluster(cluster), add = TRUE)
  parallel::clusterCall(cluster, function(path) .libPaths(c(path, .libPaths())), .libPaths()[1])
  parallel::clusterEvalQ(cluster, suppressPackageStartupMessages(library(Corvelle)))
  seen <- parallel::clusterCall(cluster, function(map) {
    map[["from worker"]] <- TRUE
    list(a = map[["a"]], pair = map[[list(1, 2)]], size = length(map), map = map)
  }, m)[[1]]
  expect_identical(seen[c("a", "pair", "size")], list(a = 1, pair = 2, size = 3L))
  expect_null(m[["from worker"]])
  returned <- seen$map
  expect_true(returned[["from worker"]])
  returned[["local"]] <- 1
  expect_null(m[["local"]])
  skip_on_os("windows")
  forked <- parallel::mclapply(1:2, function(i) {
    m[[paste("child", i)]] <- i
    list(length(m), m[["a"]])
  }, mc.cores = 2L)
  expect_identical(forked, list(list(3L, 1), list(3L, 1)))
  expect_identical(length(m), 2L)
})

# Streams anyone may have written: each child reads crafted states (see
# fixtures/crafted-streams.R) and uses what it got. None may crash, and a map
# that cannot be restored says why, again after a further round trip.
test_that("every malformed or unknown state restores as an unusable map that says why", {
  child <- run_child("malformed-states", memcheck = TRUE)
  text <- paste(child$output, collapse = "\n")
  expect_true("DONE" %in% child$output, info = text)
  lines <- grep(" | ", child$output, fixed = TRUE, value = TRUE)
  expect_length(lines, 12)
  for (line in lines) {
    expect_match(line, "error: this hashmap could not be restored", fixed = TRUE, info = line)
    expect_match(line, "| TRUE", fixed = TRUE, info = line)
  }
  expect_match(grep("^newer format", lines, value = TRUE), "update Corvelle", fixed = TRUE)
  expect_match(grep("^unequal lengths", lines, value = TRUE), "malformed", fixed = TRUE)
  expect_match(text, "warning: a saved hashmap is malformed", fixed = TRUE)
  expect_match(text, "reason: error: this map was lost at sea", fixed = TRUE)
  expect_match(text, "kept: error: this map was lost at sea", fixed = TRUE)
  expect_match(text, "warn2: (converted from warning) a saved hashmap is malformed", fixed = TRUE)
  expect_match(text, "after warn2: 1", fixed = TRUE)
})

test_that("a carrier attaches only to the handle that holds it, and only once", {
  skip_under_valgrind()
  child <- run_child("carrier-attaches-once")
  text <- paste(child$output, collapse = "\n")
  expect_true("DONE" %in% child$output, info = text)
  uses <- grep("^use:", child$output, value = TRUE)
  expect_length(uses, 2)
  for (line in uses) expect_match(line, "use: error: ", fixed = TRUE, info = line)
  # The carrier itself is a zero-length vector, and saves as one.
  expect_identical(trimws(grep("^junk saved:", child$output, value = TRUE)), rep("junk saved: 0", 2))
  grown <- as.numeric(sub("^grown: ", "", grep("^grown:", child$output, value = TRUE)))
  expect_lt(grown, 5)
  expect_match(text, "own: 6 2", fixed = TRUE)
})

test_that("only the handle that holds a carrier ever gets its map's address", {
  # Shapes in which the carrier's state names an external pointer that
  # does not hold the carrier itself: an address there would reach code
  # that reads that pointer as its own (another package's, or ours).
  child <- run_child("carrier-address", memcheck = TRUE)
  text <- paste(child$output, collapse = "\n")
  expect_true("DONE" %in% child$output, info = text)
  lines <- grep(" | ", child$output, fixed = TRUE, value = TRUE)
  expect_length(lines, 5)
  for (line in lines) expect_match(line, "| FALSE |", fixed = TRUE, info = line)
  # Of our handles, none is usable; the map R writes is, from its first use.
  for (line in grep("ours", lines, value = TRUE)) {
    expect_match(line, "error: this hashmap could not be restored", fixed = TRUE, info = line)
  }
  expect_match(text, "own: FALSE 2 TRUE", fixed = TRUE)
})

test_that("a saved bucket count is a hint bounded by the entries", {
  child <- run_child("saved-buckets", memory_limit_kb = if (sanitized() || under_valgrind()) NULL else "2000000",
                     memcheck = TRUE)
  text <- paste(child$output, collapse = "\n")
  expect_true("DONE" %in% child$output, info = text)
  expect_length(grep(" 1 TRUE *$", child$output), 5)
})
