# Random map states fed to R's reader, for a bounded time: each round
# crafts a stream whose carrier holds a random state (random shapes, types
# and values, mutations of a valid state) in one of the ways a stream can
# place a carrier, reads it, then uses whatever came back as a map: looks
# up, stores, copies, saves and reads again, collects garbage. A crash
# ends the process (and the make target) with the seed printed last; a map
# that says it is still in use after a failed call counts as a failure.
#
#   Rscript tools/fuzz-carriers.R LIB SECONDS [SEED]
args <- commandArgs(TRUE)
lib <- args[1]
seconds <- as.numeric(if (length(args) >= 2) args[2] else 60)
seed <- as.integer(if (length(args) >= 3) args[3] else as.integer(Sys.time()) %% 100000L)
.libPaths(c(lib, .libPaths()))
suppressPackageStartupMessages(library(Corvelle))
source("tests/testthat/helper-native.R")
source("tests/testthat/fixtures/crafted-streams.R")

set.seed(seed)
cat("fuzz-carriers: seed", seed, "for", seconds, "s\n")

pick <- function(...) {
  options <- list(...)
  options[[sample.int(length(options), 1)]]
}
random_key <- function(depth = 0) {
  switch(sample.int(if (depth > 2) 6 else 8, 1),
         paste0("k", sample.int(20, 1)),
         sample.int(20, 1),
         runif(1),
         pick(NA, NaN, -0, Inf, NA_character_, NULL),
         pick(1:3, c(a = 1), factor("x"), as.raw(1)),
         pick(quote(f(x)), as.name("s"), sum, globalenv()),
         lapply(seq_len(sample.int(3, 1)), function(i) random_key(depth + 1)),
         structure(list(random_key(depth + 1)), class = "thing"))
}
random_list <- function(n = sample(c(0, 1, 2, 5, 40), 1)) lapply(seq_len(n), function(i) random_key())
random_info <- function() {
  pick(c(1, 16), c(1, 16), c(1, pick(0, -1, 4e8, 1e15, Inf, NaN, NA, 2^62)),
       c(pick(2, 0, NA, 1.5, -1), 16), 1, numeric(0), c(1, 16, 3), "1", 1L, list(1, 16),
       1:2 + 0)
}
random_piece <- function(h) {
  pick(h, h, handle_like(), handle_like(tag = NULL, class = NULL), handle_like(tag = as.name("other")),
       NULL, 1L, "a reason", character(0), NA_character_, c("two", "reasons"),
       random_list(), random_info(), hashmap("a", 1), new.env())
}
random_state <- function(h) {
  keys <- random_list()
  values <- if (runif(1) < 0.8) random_list(length(keys)) else random_list()
  valid <- list(h, keys, values, c(1, pick(16, length(keys), 1024)))
  switch(sample.int(5, 1),
         valid,
         { i <- sample.int(4, 1); valid[[i]] <- random_piece(h); valid },
         valid[seq_len(sample.int(5, 1) - 1L)],
         c(valid, list(random_piece(h))),
         lapply(seq_len(sample.int(5, 1) - 1L), function(i) random_piece(h)))
}
random_stream <- function() {
  switch(sample.int(5, 1),
         own_map(random_state),
         { h <- handle_like(tag = pick(as.name("Corvelle_hashmap"), NULL)); list(crafted(random_state(h)), h) },
         { h <- handle_like(tag = NULL, class = NULL); list(crafted(random_state(h)), crafted(random_state(h)), h) },
         { h <- handle_like(); crafted(random_state(h)) },
         { h <- pick(handle_like(), handle_like(tag = as.name("other"), class = NULL))
           inspector("corvelle_test_set_protected", h, pick(crafted(random_state(h)), list(crafted(random_state(h)))))
           list(NULL, h) })
}
# An external pointer that is not a map handle must never get an address
# from a carrier: code that reads it as its own would read a map.
foreign <- 0
has_address <- function(p) !is.character(tryCatch(inspector("corvelle_test_inspect", p), error = conditionMessage))

bricked <- 0
use <- function(m) {
  attempt <- function(code) {
    message <- tryCatch({ code; "" }, error = conditionMessage)
    if (grepl("in use by an operation", message, fixed = TRUE)) bricked <<- bricked + 1
  }
  attempt(length(m))
  attempt(hashmap_keys(m))
  attempt(m[[random_key()]])
  attempt(m[[random_key()]] <- 1)
  attempt(m[random_list(3)])
  attempt(length(hashmap_copy(m)))
  attempt(length(unserialize(serialize(m, NULL))))
}

rounds <- 0
started <- Sys.time()
while (as.numeric(Sys.time() - started, units = "secs") < seconds) {
  rounds <- rounds + 1
  read <- tryCatch(suppressWarnings(read_crafted(random_stream())), error = function(e) NULL)
  for (x in if (is.list(read) && !is_hashmap(read)) read else list(read)) {
    if (is_hashmap(x)) use(x)
    else if (typeof(x) == "externalptr" && has_address(x)) foreign <- foreign + 1
  }
  rm(read)
  if (rounds %% 20 == 0) invisible(gc())
}
invisible(gc())
cat("fuzz-carriers:", rounds, "rounds,", bricked, "maps left in use,", foreign,
    "other external pointers given a map\n")
if (bricked > 0 || foreign > 0) quit(status = 1)
