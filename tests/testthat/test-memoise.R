# hashmap_memoise(): what a call's key is, what is stored when, how deep it
# recurses, the map it keeps its results in, and its bound.

# f memoised, with a count of how often its body runs: f itself, with the
# count put first in its body.
counted <- function(f, ...) {
  runs <- 0
  counting <- f
  body(counting) <- bquote({ runs <<- runs + 1; .(body(f)) })
  counter <- new.env(parent = environment(f))
  counter$runs <- 0
  environment(counting) <- counter
  list(g = hashmap_memoise(counting, ...), runs = function() counter$runs)
}

test_that("calls are one key when f sees the same arguments, and two otherwise", {
  area <- function(width, height = width, ...) list(width, height, ...)
  df <- data.frame(a = 1:2)
  # Two calls, and whether f sees them as one.
  cases <- list(
    "by position and by name" = list(quote(g(1, 2)), quote(g(height = 2, width = 1)), TRUE),
    "a default given or filled in" = list(quote(g(3)), quote(g(3, 3)), TRUE),
    "a default made of another argument" = list(quote(g(3)), quote(g(3, height = 4)), FALSE),
    "1L and 1" = list(quote(g(1L)), quote(g(1)), FALSE),
    "0 and -0" = list(quote(g(0)), quote(g(-0)), TRUE),
    "1:2 and c(1L, 2L)" = list(quote(g(1:2)), quote(g(c(1L, 2L))), TRUE),
    "dots by value" = list(quote(g(1, 1, "x")), quote(g(1, 1, "y")), FALSE),
    "dots by name" = list(quote(g(1, 1, a = "x")), quote(g(1, 1, b = "x")), FALSE),
    "dots named and not" = list(quote(g(1, 1, "x")), quote(g(1, 1, a = "x")), FALSE),
    "a dot taken for a formal" = list(quote(g(1, 1, 5)), quote(g(1, 1, height = 5)), FALSE),
    "a data frame and its row subset" = list(quote(g(df)), quote(g(df[1:2, , drop = FALSE])), TRUE),
    "two functions alike" = list(quote(g(function(x) x)), quote(g(function(x) x)), TRUE),
    "two functions apart" = list(quote(g(sum)), quote(g(prod)), FALSE)
  )
  for (name in names(cases)) {
    memo <- counted(area)
    g <- memo$g
    first <- eval(cases[[name]][[1]])
    second <- eval(cases[[name]][[2]])
    one <- cases[[name]][[3]]
    expect_identical(memo$runs(), if (one) 1 else 2, info = name)
    expect_identical(length(attr(g, "map")), if (one) 1L else 2L, info = name)
    expect_identical(second, do.call(area, as.list(cases[[name]][[2]])[-1], envir = environment()), info = name)
  }
})

test_that("a memoised function is f: formals, environment, missing(), return() and on.exit()", {
  scale <- 10
  maker <- function() {
    offset <- 1
    function(x, y, ...) {
      on.exit(closed <<- closed + 1)
      if (missing(y)) return(x * scale + offset)
      if (y < 0) return()
      # return() inside a function defined here, or in local(), leaves that
      # one, not f.
      inner <- vapply(1:2, function(i) return(i * 2), 0)
      x + y + local(return(sum(inner))) + ...length()
    }
  }
  closed <- 0
  f <- maker()
  memo <- counted(f)
  g <- hashmap_memoise(f)
  expect_identical(formals(g), formals(f))
  expect_identical(environment(g), environment(f))
  expect_s3_class(g, "corvelle_memoised")
  cases <- list(list(2), list(2, 3), list(2, 3, "a", "b"), list(2, -1))
  for (args in cases) {
    expect_identical(do.call(g, args), do.call(f, args), info = deparse(args))
    expect_identical(do.call(g, args), do.call(f, args), info = deparse(args))
  }
  # Every result stored, a NULL from return() included, and found again.
  expect_identical(length(attr(g, "map")), 4L)
  runs <- closed
  for (args in cases) do.call(g, args)
  expect_identical(closed, runs)
  expect_null(attr(g, "map")[[list(2, -1, list())]])
  expect_true(hashmap_has(attr(g, "map"), list(2, -1, list())))
  # A NULL result is found, not computed again.
  nothing <- counted(function(x) NULL)
  nothing$g(1)
  nothing$g(1)
  expect_identical(nothing$runs(), 1)
  # A primitive, and a function's name.
  expect_identical(hashmap_memoise(sum)(1, 2, 3), 6)
  expect_identical(hashmap_memoise("max")(1, 5), 5)
  expect_output(print(g), "<memoised function: 4 stored results>")
})

test_that("a memoised recursion keeps what it computed before an error, and goes on from there", {
  limit <- 30
  fib <- hashmap_memoise(function(n) {
    if (n > limit) stop("too far")
    if (n < 2) n else fib(n - 1) + fib(n - 2)
  })
  expect_identical(fib(30), 832040)
  expect_error(fib(40), "too far")
  # 0 to 30 stay: the failed calls stored nothing.
  expect_identical(length(attr(fib, "map")), 31L)
  limit <- 40
  expect_identical(fib(40), 102334155)
  expect_identical(length(attr(fib, "map")), 41L)
})

test_that("a memoised function recurses through its own name as deep as f does", {
  skip_under_valgrind("under valgrind, which runs R on a stack of its own")
  # Measured in one child process on R's default stacks: the C stack
  # bounds the depth on older R, the byte code's node stack on newer R.
  child <- run_child("memoise-depth", stack_kb = 8192)
  output <- paste(child$output, collapse = "\n")
  depths <- read.table(text = grep("^(one_line|block) ", child$output, value = TRUE),
                       col.names = c("shape", "plain", "memoised"))
  expect_identical(nrow(depths), 2L, label = output)
  for (i in seq_len(nrow(depths))) {
    expect_gte(depths$memoised[[i]], 0.95 * depths$plain[[i]], label = paste(depths$shape[[i]], output))
  }
})

test_that("an interrupt inside f keeps every result computed before it", {
  skip_under_valgrind("under valgrind, the interrupt's timing would not reach the child at full speed")
  output <- run_child("memo-interrupted", interrupt = 0.5)$output
  text <- paste(output, collapse = "\n")
  expect_match(text, "result interrupted", info = text)
  kept <- as.numeric(sub("^kept ", "", grep("^kept ", output, value = TRUE)))
  expect_gt(kept, 3)
  expect_match(text, "contiguous TRUE", info = text)
  expect_match(text, "values TRUE", info = text)
  expect_match(text, sprintf("again %d", kept + 2), info = text)
})

test_that("the map is the user's: given, shared on purpose only, saved and read back", {
  double_it <- function(x) x * 2
  # Each memoised function has its own map unless given one.
  a <- hashmap_memoise(double_it)
  b <- hashmap_memoise(function(x) x * 3)
  a(1)
  expect_identical(b(1), 3)
  expect_false(identical(attr(a, "map"), attr(b, "map")))
  # A map given is used: its entries are results, and new ones go in it.
  mine <- hashmap(list(list(5)), list("stored before"))
  g <- hashmap_memoise(double_it, map = mine)
  expect_identical(g(5), "stored before")
  g(6)
  expect_identical(mine[[list(6)]], 12)
  # Cleared, it forgets; saved with the function, both come back together.
  hashmap_clear(mine)
  expect_identical(g(5), 10)
  again <- unserialize(serialize(g, NULL))
  expect_identical(length(attr(again, "map")), 1L)
  expect_identical(again(7), 14)
  expect_identical(length(attr(again, "map")), 2L)
  expect_identical(length(mine), 1L)
})

test_that("a bound keeps the most recently used results", {
  # Calls in order, under a bound of 3, and the arguments whose results
  # stay, least recently used first.
  cases <- list(
    "no more than the bound" = list(calls = c(1, 2, 3), kept = c(1, 2, 3)),
    "the oldest goes first" = list(calls = c(1, 2, 3, 4), kept = c(2, 3, 4)),
    "a lookup makes a result recent" = list(calls = c(1, 2, 3, 1, 4, 5), kept = c(1, 4, 5)),
    "repeated lookups of one" = list(calls = c(1, 2, 1, 1, 1, 3, 4, 5, 1), kept = c(4, 5, 1))
  )
  for (name in names(cases)) {
    memo <- counted(function(x) x^2, max_entries = 3)
    for (x in cases[[name]]$calls) expect_identical(memo$g(x), x^2, info = name)
    kept <- vapply(hashmap_keys(attr(memo$g, "map")), `[[`, 0, 1)
    expect_setequal(kept, cases[[name]]$kept)
    # Those kept are found without running f; the others are run again.
    runs <- memo$runs()
    for (x in cases[[name]]$kept) memo$g(x)
    expect_identical(memo$runs(), runs, info = name)
  }
})

test_that("a bound holds against a model of least recently used, whatever the map went through", {
  set.seed(3)
  bound <- 20
  memo <- counted(function(x) -x, max_entries = bound)
  g <- memo$g
  map <- attr(g, "map")
  recent <- numeric()
  wrong <- character()
  for (step in 1:3000) {
    x <- as.double(sample.int(60, 1))
    if (step %% 500 == 0) {
      # Behind the memo's back: the map cleared, or entries stored in it.
      if (step %% 1000 == 0) {
        hashmap_clear(map)
        recent <- numeric()
      } else {
        hashmap_mset(map, lapply(101:140, list), as.list(-(101:140)))
      }
    }
    runs <- memo$runs()
    if (!identical(g(x), -x)) wrong <- c(wrong, sprintf("step %d: another result", step))
    recent <- c(setdiff(recent, x), x)
    # The bound holds after every store.
    if (memo$runs() > runs && length(map) > bound) wrong <- c(wrong, sprintf("step %d: %d entries", step, length(map)))
    # Once the entries stored behind its back are evicted, the map holds
    # exactly the most recent arguments.
    kept <- vapply(hashmap_keys(map), `[[`, 0, 1)
    if (step %% 500 > 60 && !setequal(kept, tail(recent, bound))) {
      wrong <- c(wrong, sprintf("step %d: other results kept", step))
    }
  }
  expect_identical(wrong, character())
  # A given map beyond the bound is cut to it at once.
  full <- hashmap(lapply(1:50, list), as.list(1:50))
  hashmap_memoise(function(x) x, map = full, max_entries = 10)
  expect_identical(length(full), 10L)
})

test_that("bad arguments to hashmap_memoise are classed errors", {
  cases <- list(
    list(call = quote(hashmap_memoise()), message = "argument \"f\" is missing"),
    list(call = quote(hashmap_memoise(42)), message = "`f` must be a function, not 42"),
    list(call = quote(hashmap_memoise("no_such_function_here")), message = "no function named"),
    list(call = quote(hashmap_memoise(identity, map = hashset())), message = "`map` must be a hashmap, not a hashset"),
    list(call = quote(hashmap_memoise(identity, map = list())), message = "`map` must be a hashmap, not a list"),
    # Objects of other classes are refused when the function is made.
    list(call = quote(hashmap_memoise(identity, map = data.frame(a = 1))), message = "`map` must be a hashmap, not"),
    list(call = quote(hashmap_memoise(identity, map = factor("a"))), message = "`map` must be a hashmap, not"),
    list(call = quote(hashmap_memoise(identity, map = hashmap_memoise(identity))), message = "`map` must be a hashmap, not"),
    list(call = quote(hashmap_memoise(identity, max_entries = 0)), message = "`max_entries` must be a whole number of at least 1"),
    list(call = quote(hashmap_memoise(identity, max_entries = 2.5)), message = "`max_entries` must be a whole number"),
    list(call = quote(hashmap_memoise(identity, max_entries = NA)), message = "`max_entries` must be a whole number"),
    list(call = quote(hashmap_memoise(identity, max_entries = c(1, 2))), message = "`max_entries` must be a whole number")
  )
  for (case in cases) {
    expect_error(eval(case$call), case$message, fixed = TRUE, class = "corvelle_error_argument",
                 info = deparse(case$call))
  }
})

test_that("a memoised function takes a missing argument wherever f takes one", {
  # However the missingness reaches it: a wrapper's own missing formal
  # passed on, a recursion passing its missing argument down, an empty
  # argument. The key counts such a formal as missing, as f does.
  f <- function(x, y) if (missing(y)) x else x + y
  g <- hashmap_memoise(f)
  through_f <- function(a, b) f(a, b)
  through_g <- function(a, b) g(a, b)
  down <- hashmap_memoise(function(n, k) if (n == 0) "bottom" else down(n - 1, k))
  cases <- list(
    "a wrapper passes its missing argument on" = list(quote(through_g(1)), quote(through_f(1))),
    "a recursion passes its missing argument down" = list(quote(down(3)), "bottom"),
    "an empty argument" = list(quote(g(1, )), quote(f(1, )))
  )
  for (name in names(cases)) {
    expected <- cases[[name]][[2]]
    if (is.call(expected)) expected <- eval(expected)
    expect_identical(eval(cases[[name]][[1]]), expected, info = name)
  }
  expect_identical(length(attr(g, "map")), 1L)
  # The dots are keyed as list(...), which an empty argument in them stops,
  # as documented.
  memo_count <- hashmap_memoise(function(...) nargs())
  expect_error(memo_count(1, , 2), "missing")
})

test_that("a memoised S3 or S4 generic gives and stores what its method returns", {
  # A generic's body cannot run in another function (UseMethod() returns
  # past it, standardGeneric() refuses): the memoised function calls it.
  runs <- 0
  area <- function(shape, ...) UseMethod("area")
  area.default <- function(shape, ...) {
    runs <<- runs + 1
    shape^2
  }
  g <- hashmap_memoise(area)
  expect_identical(c(g(3), g(3)), c(9, 9))
  expect_identical(runs, 1)
  expect_identical(length(attr(g, "map")), 1L)
  for (generic in list(mean, stats::median)) {
    memo <- hashmap_memoise(generic)
    expect_identical(memo(c(1, 5, 9, 2)), generic(c(1, 5, 9, 2)))
    expect_identical(length(attr(memo, "map")), 1L)
  }
  where <- new.env()
  methods::setGeneric("memo_area", function(shape) standardGeneric("memo_area"), where = where)
  methods::setMethod("memo_area", "numeric", function(shape) shape^2, where = where)
  memo <- hashmap_memoise(get("memo_area", where))
  expect_identical(c(memo(3), memo(3)), c(9, 9))
  expect_identical(length(attr(memo, "map")), 1L)
})

test_that("a memoised function is as visible as f, computed or found", {
  cases <- list(
    "invisible()" = function(x) invisible(x * 2),
    "an assignment last" = function(x) { y <- x * 2 },
    "with on.exit()" = function(x) { on.exit(NULL); invisible(x) },
    "visible" = function(x) x * 2
  )
  for (name in names(cases)) {
    f <- cases[[name]]
    g <- hashmap_memoise(f)
    visible <- withVisible(f(1))$visible
    expect_identical(c(withVisible(g(1))$visible, withVisible(g(1))$visible), c(visible, visible), info = name)
  }
})

test_that("a memoised call whose exit code fails stores nothing", {
  # f's on.exit() code runs before the store; when it fails the call
  # returns nothing, and nothing is kept, so every call fails as f's does.
  f <- function(x) {
    on.exit(stop("cleanup failed"))
    x
  }
  g <- hashmap_memoise(f)
  expect_error(g(1), "cleanup failed")
  expect_identical(length(attr(g, "map")), 0L)
  expect_error(g(1), "cleanup failed")
})

test_that("a NULL result is found when stored by the function or in the map it was given", {
  runs <- 0
  null_f <- function(x) {
    runs <<- runs + 1
    NULL
  }
  # Held by the map when the function is made (merged from a worker).
  results <- hashmap(list(list(1)), list(NULL))
  g <- hashmap_memoise(null_f, map = results)
  expect_null(g(1))
  expect_identical(runs, 0)
  # Stored by the function itself, in a map that was empty.
  g <- hashmap_memoise(null_f)
  expect_null(g(2))
  expect_null(g(2))
  expect_identical(runs, 1)
  # A NULL merged into an empty map afterwards is computed again, as
  # documented: the same value, stored again.
  results <- hashmap()
  g <- hashmap_memoise(null_f, map = results)
  hashmap_merge(results, hashmap(list(list(3)), list(NULL)))
  expect_null(g(3))
  expect_identical(runs, 2)
  expect_identical(length(results), 1L)
})

test_that("a formal named like a function the key calls does not change the key", {
  cases <- list(
    "list, left out" = list(function(x, list) if (missing(list)) x else list, list(1)),
    "missing, left out" = list(function(x, missing) x, list(1)),
    "nargs, left out" = list(function(x, nargs) if (missing(nargs)) x else nargs, list(1)),
    "list, a function" = list(function(list = c, y) if (missing(y)) list(1, 2) else y, list(sum))
  )
  for (name in names(cases)) {
    f <- cases[[name]][[1]]
    args <- cases[[name]][[2]]
    expect_identical(do.call(hashmap_memoise(f), args), do.call(f, args), info = name)
  }
})

test_that("an on.exit() written base::on.exit() or through do.call() keeps the store", {
  # f's own exit code, however it is set, runs before the store and never
  # replaces it.
  cases <- list(
    "base::on.exit()" = function(x) { base::on.exit(NULL); runs <<- runs + 1; x },
    "do.call(on.exit)" = function(x) { do.call(on.exit, list(NULL)); runs <<- runs + 1; x }
  )
  for (name in names(cases)) {
    runs <- 0
    f <- cases[[name]]
    environment(f) <- environment()
    g <- hashmap_memoise(f)
    expect_identical(c(g(1), g(1)), c(1, 1), info = name)
    expect_identical(runs, 1, info = name)
    expect_identical(length(attr(g, "map")), 1L, info = name)
  }
})

test_that("a memoised S3 generic gives what the generic gives when its method's defaults differ", {
  # The generic is called with the formals the call gave: the method uses
  # its own defaults for the others, as when the generic is called.
  area <- function(shape, scale = 1) UseMethod("area")
  area.default <- function(shape, scale = 2) shape * scale
  extra <- function(x, more = 1) UseMethod("extra")
  extra.default <- function(x, ...) ...length()
  expect_identical(hashmap_memoise(area)(3), area(3))
  expect_identical(hashmap_memoise(extra)(3), extra(3))
})

test_that("a memoised S4 generic dispatches on a missing argument and keeps its method's defaults", {
  # A formal left out is left out of the call: a method for "missing" is
  # chosen, and it uses its own defaults.
  where <- new.env()
  methods::setGeneric("attack_combo", function(x, y) standardGeneric("attack_combo"), where = where)
  methods::setMethod("attack_combo", methods::signature("numeric", "missing"), function(x, y) "one", where = where)
  methods::setMethod("attack_combo", methods::signature("numeric", "numeric"), function(x, y) "two", where = where)
  methods::setGeneric("attack_scaled", function(x, n = 1) standardGeneric("attack_scaled"), where = where)
  methods::setMethod("attack_scaled", "numeric", function(x, n = 5) x * n, where = where)
  combo <- get("attack_combo", where)
  scaled <- get("attack_scaled", where)
  g <- hashmap_memoise(combo)
  expect_identical(g(1, 2), combo(1, 2))
  expect_identical(tryCatch(g(1), error = conditionMessage), combo(1))
  expect_identical(hashmap_memoise(scaled)(2), scaled(2))
})
