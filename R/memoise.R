#' Memoise a function in a map
#'
#' `hashmap_memoise(f)` returns a function `g` with `f`'s arguments that
#' gives what `f` gives, computing each result once: a call whose arguments
#' were seen before returns the result stored for them in a map.
#'
#' * **Keys.** A call's key is the list of its arguments as `f` would see
#'   them: matched to the formals by position and name (`g(1, 2)` and
#'   `g(y = 2, x = 1)` are one call), defaults filled in, and the arguments
#'   in `...` as `list(...)` (names included). Keys are the map's own, so
#'   arguments are compared with [identical()]: lists, data frames and
#'   functions are arguments like any other, and two different calls never
#'   share a result. Every argument is evaluated, in the order of the
#'   formals, before `f`'s body runs; a formal without a default that is not
#'   given counts as missing (and `missing()` in `f` says so), as does one
#'   given a missing argument (a wrapper's own missing formal passed on),
#'   while one with a default counts as its default: `g(x)` and
#'   `g(x, y = default)` are one call, even to an `f` that asks
#'   `missing(y)`. A formal with a default that is given a missing
#'   argument is evaluated for the key, an error where `f` might not have
#'   evaluated it; an argument whose value is the empty symbol
#'   (`quote(expr = )`) counts as missing. The dots are evaluated by
#'   `list(...)`, so an empty argument among them (`g(1, , 2)`) is an
#'   error, as `list(1, , 2)` is.
#' * **Recursion.** `g` is `f` itself with the lookup and the store around
#'   its body, in `f`'s environment: when `f` calls itself by its name and
#'   that name is `g`, each level of the recursion is one call of `g`, so
#'   the memoised function recurses as deep as `f` does. (A function that
#'   calls `f` from a memoising wrapper holds two frames per level, and
#'   reaches half as deep; [hashmap_get_or_set()] holds three.) For
#'   memoised recursion, this is the verb to use. Measured in one process
#'   on the default stacks (bench/memoise.R): on R 4.2.2, whose C stack
#'   bounds the depth, 646 levels where `f` reaches 647; on R 4.6.2, whose
#'   byte code's node stack bounds it, 5,545 where a one-line `f` reaches
#'   5,761, and 5,163 where a block of two statements reaches 5,254 (the
#'   lookup and the store add two constants to `f`'s byte code, and each
#'   level holds one cell per constant). An `f` whose body calls
#'   [on.exit()] itself has the store written after its body instead,
#'   which costs more there: 4,277 levels where such an `f` reaches 5,547.
#'   An S3 or S4 generic (a body that calls [UseMethod()] or
#'   [standardGeneric()], which run only in the generic itself) is called
#'   from the memoised function, two frames per level.
#' * **Errors and interrupts.** A result is stored as its call returns
#'   (by its last value or by `return()`): when `f` fails or is
#'   interrupted, every result computed before stays in the map, the failed
#'   call stores nothing (nor does one whose [on.exit()] code fails), and
#'   the map is usable as it was. A result found is returned invisibly when
#'   `f`'s body, as written, ends with [invisible()] or an assignment, as a
#'   result computed by such an `f` is; other ways of returning invisibly
#'   (`return(invisible(x))`, a branch of an `if`, a method) give a result
#'   that is visible when found. `NULL` is a result like any other, found
#'   when the memoised function stored it or the map held entries when the
#'   function was made; a `NULL` that reaches an empty map from elsewhere
#'   afterwards (merged from a worker) is computed again, as telling it
#'   apart would hash the key twice on every call that finds nothing.
#' * **The map.** Results live in `map`, a new [hashmap()] unless you give
#'   one: pass your own to keep it, save it, merge it, send it to workers or
#'   clear it ([hashmap_clear()] forgets every result); `attr(g, "map")` is
#'   the map in use. `g` reaches it only as the public verbs do
#'   ([hashmap_get()], [hashmap_set()], [hashmap_has()],
#'   [hashmap_delete()], [hashmap_keys()], [hashmap_mhas()], `length()`:
#'   the lookup and the store call the native routines of the first three
#'   directly), so any map those take works. Give each memoised function its own map:
#'   two functions with the same formals in one map would take each
#'   other's results.
#' * **A bound.** With `max_entries`, the map keeps at most that many
#'   results (after each store), dropping the least recently used (looked
#'   up or stored) first. Recency is kept in a map and a list of `g`'s own,
#'   updated on every call, hit or miss; each store beyond the bound also
#'   removes one result. Measured (bench/memoise.R, R 4.2.2): about 2.8
#'   microseconds more per call when nothing is evicted (a knapsack, half
#'   its calls stores: 1.7 times the unbounded memo), and about 5.8
#'   microseconds more per call when a third of the calls evict (a cheap
#'   function: 4.3 times the unbounded memo). Without a bound, a call that
#'   finds its result costs one lookup, as a memo written by hand does.
#'
#' Inside `f`'s body, the frame also holds the key and the result as
#' `.corvelle_key` and `.corvelle_value` (`ls(all.names = TRUE)` shows
#' them: `f` cannot use those names for its own), and [sys.on.exit()] shows the store. A primitive `f` is memoised
#' as `function(...) f(...)`.
#'
#' @param f A function, or the name of one.
#' @param map The map the results are stored in: by default a new, empty
#'   [hashmap()]. Entries already in it are results found by later calls.
#' @param max_entries The most results kept: a whole number of at least 1,
#'   or `Inf` (the default) for no bound.
#' @return A function with `f`'s formals and environment, of class
#'   `corvelle_memoised`, whose attribute `"map"` is the map.
#' @seealso [hashmap_get_or_set()], for memoising one expression in place.
#' @concept memoise
#' @concept memoize
#' @concept cache
#' @examples
#' fib <- hashmap_memoise(function(n) if (n < 2) n else fib(n - 1) + fib(n - 2))
#' fib(80)
#' length(attr(fib, "map"))
#'
#' # arguments are matched as f matches them
#' area <- hashmap_memoise(function(width, height = width) width * height)
#' area(2)
#' area(height = 2, width = 2)
#' length(attr(area, "map"))
#'
#' # a bounded cache, and a map of your own
#' seen <- hashmap()
#' slow_square <- hashmap_memoise(function(x) { Sys.sleep(0.01); x^2 }, map = seen, max_entries = 2)
#' for (x in c(1, 2, 1, 3)) slow_square(x)
#' hashmap_keys(seen)
#' @export
hashmap_memoise <- function(f, map = hashmap(), max_entries = Inf) {
  if (missing(f)) stop_missing_argument("f")
  f <- as_function(f, "f")
  check_memo_map(map)
  bounded <- check_max_entries(max_entries)
  if (is.primitive(f)) f <- primitive_closure(f)
  formals <- formals(f)
  key <- call_key(names(formals), formals)
  store <- if (bounded) recency_keeper(map, max_entries) else NULL
  # Whether a NULL may be stored as a result, which an absent key also
  # reads as: until one is, a call that reads NULL need not ask the map
  # whether the key is there, a second hashing of the key on every miss.
  # A map given with entries may hold some.
  results <- new.env(parent = emptyenv())
  results$null <- length(map) > 0
  # Compiled now, as R's JIT would compile f: a first call that recurses
  # deep would otherwise run uncompiled to its bottom, where R's JIT gives
  # f itself byte code from its first levels. The lookup and the store are
  # compiled apart, as the code they are (memoised_body()). Nothing is
  # compiled when the user turned the JIT off.
  jit <- compiler::enableJIT(-1L) > 0L
  compile <- if (jit) function(expr) compiler::compile(expr, env = environment(f)) else identity
  memoised <- eval(call("function", formals, memoised_body(f, key, map, store, results, compile)))
  environment(memoised) <- environment(f)
  if (jit) memoised <- compiler::cmpfun(memoised)
  attr(memoised, "map") <- map
  class(memoised) <- c("corvelle_memoised", "function")
  memoised
}

#' @export
print.corvelle_memoised <- function(x, ...) {
  map <- attr(x, "map")
  size <- tryCatch(length(map), error = function(e) NA)
  cat(sprintf("<memoised function: %s>\n",
              if (is.na(size)) "its map is not usable" else count_results(size)))
  args <- names(formals(x))
  cat(sprintf("function(%s)\n", paste(args, collapse = ", ")))
  invisible(x)
}

# "1 result", "10 results".
count_results <- function(size) {
  sprintf("%s stored %s", format(size, big.mark = ",", scientific = FALSE, trim = TRUE),
          if (size == 1) "result" else "results")
}

check_memo_map <- function(map) {
  if (is_hashset(map)) {
    signal_error("argument", "`map` must be a hashmap, not a hashset: results are values stored under keys")
  }
  if (!inherits(map, "corvelle_hashmap")) {
    signal_error("argument", sprintf("`map` must be a hashmap, not %s", describe_type(map)))
  }
}

# Whether the results are bounded: TRUE for a whole number of at least 1,
# FALSE for Inf.
check_max_entries <- function(max_entries) {
  if (is.numeric(max_entries) && !is.object(max_entries) && length(max_entries) == 1L &&
      !is.na(max_entries) && max_entries >= 1 && max_entries == trunc(max_entries)) {
    return(is.finite(max_entries))
  }
  signal_error("argument", sprintf("`max_entries` must be a whole number of at least 1, or Inf, not %s",
                                   describe_argument(max_entries)))
}

# A primitive has no body to inline: it is called from a closure of `...`.
primitive_closure <- function(f) {
  wrapper <- eval(call("function", as.pairlist(alist(... = )), as.call(list(f, quote(...)))))
  environment(wrapper) <- baseenv()
  wrapper
}

# The expression that makes a call's key in the memoised function's frame:
# list(each formal's value, in order), with list(...) for the dots. A
# formal without a default that the call leaves out stands as the empty
# symbol, which no argument's value can be; so does one the call passes a
# missing argument to (a wrapper's own missing formal), which f takes as
# missing too. The functions are in the expression as values: a formal of
# f named `list` or `missing` would be found first by name.
call_key <- function(names, formals) {
  without_default <- vapply(formals, identical, logical(1), quote(expr = ))
  parts <- lapply(seq_along(names), function(i) {
    if (names[[i]] == "...") return(as.call(list(base::list, quote(...))))
    symbol <- as.name(names[[i]])
    if (!without_default[[i]]) return(symbol)
    call("if", as.call(list(base::missing, symbol)), as.call(list(base::quote, quote(expr = ))), symbol)
  })
  as.call(c(list(base::list), parts))
}

# The memoised function's body: f's body in this same frame (so a
# recursion through the memoised function holds one frame per level, as
# f's own does), after one call that looks the key up and returns what it
# finds, or else arranges for the result to be stored as the frame exits.
# The map, the keeper's functions and the routines' calls are put in the
# code as values, not names: the body runs in f's environment, where
# Corvelle may not be attached. `store` is the bounded map's keeper
# (recency_keeper()), or NULL.
#
# What a level costs is f's own cost plus what this code adds to the frame.
# R's byte code gives each call of a compiled closure a cache of one cell
# of its node stack per constant of the closure's code, and every call and
# symbol the code holds is a constant: around f's body, the lookup and the
# store written out cost the memoised function about half its depth on
# R 4.6. So the lookup is the argument of one forceAndCall(), a call the
# compiler keeps whole as one constant, which evaluates it in this frame,
# and the store is one on.exit() registered from inside it: two constants
# more than f (one when f's body is a `{` block). The lookup returns from
# the memoised function with return() itself, called as a value, which
# leaves this frame however the lookup's code is run. The store reads the
# value returned with returnValue(): an exit by an error or an interrupt
# gives it the default, a value of this function's own, and nothing is
# stored (an environment f cannot reach, `failed`, which is asked first
# whether the value is an environment at all, as identical() costs more
# than the rest of the store).
#
# A stored NULL and an absent key both read as NULL, so a NULL read asks
# whether the key is there once a NULL may be stored (`results$null`: the
# map held entries when the function was made, or it stored a NULL).
#
# When f's body calls on.exit() itself (which would replace the store),
# the store is registered after the body, and in each return(), with
# on.exit(add = TRUE): it runs after f's own exit code, and a call whose
# exit code fails returns no value, so it stores nothing. An S3 or S4
# generic's body (UseMethod(), standardGeneric()) cannot run in another
# function, so a generic is called from the memoised function instead.
# A found result is returned invisibly when f's body ends invisibly
# (invisible() or an assignment), as a computed one is.
memoised_body <- function(f, key, map, store, results, compile) {
  body <- body(f)
  failed <- new.env(parent = emptyenv())
  save <- if (is.null(store)) {
    routine_call("hashmap_set", map, quote(.corvelle_key), quote(.corvelle_value), TRUE)
  } else {
    bquote(.(store$store)(.corvelle_key, .corvelle_value))
  }
  save <- bquote({
    .(save)
    if (is.null(.corvelle_value)) .(assign)("null", TRUE, envir = .(results))
  })
  generic <- mentions_any(body, c("UseMethod", "standardGeneric"))
  if (generic) body <- forwarded_call(f)
  found <- if (ends_invisibly(body)) {
    bquote(.(base::`return`)(.(base::invisible)(.corvelle_value)))
  } else {
    bquote(.(base::`return`)(.corvelle_value))
  }
  if (!is.null(store)) found <- bquote({ .(store$touch)(.corvelle_key); .(found) })
  on_exit <- !mentions_any(body, "on.exit")
  lookup <- bquote({
    .corvelle_key <- .(key)
    .corvelle_value <- .(routine_call("hashmap_get", map, quote(.corvelle_key)))
    if (!.(base::is.null)(.corvelle_value) ||
        (.(results)$null && .(routine_call("hashmap_contains", map, quote(.corvelle_key))))) .(found)
  })
  exit <- compile(bquote({
    .corvelle_value <- .(returnValue)(.(failed))
    if (!is.environment(.corvelle_value) || !identical(.corvelle_value, .(failed))) .(save)
  }))
  if (on_exit) {
    lookup[[length(lookup) + 1L]] <- call("on.exit", exit)
  }
  lookup <- call("forceAndCall", 1, invisible, compile(lookup))
  if (!on_exit) {
    # Registered after f's own exit code, which R runs first; when that
    # code fails, R runs the rest as it unwinds, with no value returned.
    register <- call("on.exit", exit, add = TRUE)
    last <- if (ends_invisibly(body)) quote(invisible(.corvelle_value)) else quote(.corvelle_value)
    body <- bquote({
      .corvelle_value <- .(stored_returns(body, register))
      .(register)
      .(last)
    })
  }
  if (is.call(body) && identical(body[[1L]], as.name("{"))) {
    as.call(c(body[[1L]], lookup, as.list(body)[-1L]))
  } else {
    call("{", lookup, body)
  }
}

# A call of the generic f with the memoised function's arguments: each
# formal the call gave, by name, and the dots as they came. A formal left
# out stays out, so the method chosen (an S4 method for "missing" among
# them) uses its own default.
forwarded_call <- function(f) {
  as.call(list(call_given, f, as.call(list(base::environment)), names(formals(f))))
}

call_given <- function(f, frame, names) {
  args <- list()
  for (name in names) {
    if (name == "...") {
      args <- c(args, eval(quote(list(...)), frame))
    } else if (!eval(call("missing", as.name(name)), frame)) {
      args[name] <- list(get(name, envir = frame, inherits = FALSE))
    }
  }
  do.call(f, args, envir = frame)
}

# Whether f's body ends with a value returned invisibly: invisible() or an
# assignment, as its last expression.
ends_invisibly <- function(body) {
  while (is.call(body) && identical(body[[1L]], as.name("{")) && length(body) > 1L) {
    body <- body[[length(body)]]
  }
  is.call(body) && is.symbol(body[[1L]]) &&
    as.character(body[[1L]]) %in% c("invisible", "<-", "=", "<<-", "assign")
}

# A call of the package's native routine `name` (registered as C_<name>)
# with these arguments, as the memoised function's code holds it: by the
# routine's name, not its registration object, whose address a saved
# function would read back as NULL. It costs a third of a verb's call
# (the verbs run these routines and nothing more, for these arguments).
routine_call <- function(name, ...) {
  as.call(c(list(as.name(".Call"), paste0("C_", name)), list(...), list(PACKAGE = "Corvelle")))
}

# Whether f's body mentions one of the functions `names`, as a name
# (UseMethod(), base::on.exit(), do.call(on.exit, ...)) or a string
# (do.call("on.exit", ...)), outside the calls that do not run in its
# frame (a function defined inside, quoted code, eval() and its
# relatives): whether it may call one of them for its own frame.
mentions_any <- function(expr, names) {
  if ((is.symbol(expr) || is.character(expr)) && length(expr) == 1L) {
    return(as.character(expr) %in% names)
  }
  if (!is.call(expr)) return(FALSE)
  head <- expr[[1L]]
  if (is.symbol(head) && as.character(head) %in% unevaluated_calls) return(FALSE)
  for (i in seq_along(expr)) {
    if (!missing_arg(expr, i) && mentions_any(expr[[i]], names)) return(TRUE)
  }
  FALSE
}

# Whether argument i of the call is empty (x[, 1]).
missing_arg <- function(expr, i) identical(as.list(expr)[[i]], quote(expr = ))

# Calls whose arguments are not run in the calling frame, or whose return()
# leaves something else than it.
unevaluated_calls <- c("function", "quote", "bquote", "~", "substitute", "expression", "alist",
                       "local", "eval", "evalq", "with", "within")

# f's body with every return(value) that leaves f made to run `save` (the
# store's registration) first. Calls whose arguments are not run in f's frame, or whose return()
# leaves something else (a function defined inside, quoted code, eval()
# and its relatives, which catch return()), are left as they are.
stored_returns <- function(expr, save) {
  if (!is.call(expr)) return(expr)
  head <- expr[[1L]]
  if (is.symbol(head)) {
    name <- as.character(head)
    if (name %in% unevaluated_calls) return(expr)
    if (name == "return") {
      value <- if (length(expr) >= 2L) stored_returns(expr[[2L]], save) else NULL
      return(call("return", bquote({ .corvelle_value <- .(value); .(save); .corvelle_value })))
    }
  }
  for (i in seq_along(expr)) {
    # A call's empty argument (x[, 1]) is left where it is.
    if (is.call(expr[[i]])) expr[[i]] <- stored_returns(expr[[i]], save)
  }
  expr
}

# A bounded map's keeper: stores results, and drops the least recently
# used when the map holds more than `max_entries`. Every use (a lookup that
# finds its result, or a store) takes the next number, `tick`: `ticks` maps
# each tracked key to the number of its last use, and `uses[[t]]` is the key
# used at t, so the least recently used key is the first in `uses`, from
# `oldest` on, whose number is still its last (a later use leaves the
# earlier one stale). A list indexed by number costs less than a second map
# (one assignment in place, no hashing). When `uses` is full, the keys are
# renumbered from `ticks` in their order of use.
#
# `size` is what the map holds, counted by the stores and asked of the
# map only when the count passes the bound, so that keys removed behind
# the keeper's back (the user clearing the map) cost nothing until then.
# Keys stored behind its back (the user's entries, or after an interrupt
# between two of its steps) are taken in from the map, as the oldest,
# when eviction finds no use left to pop. An interrupt can only misplace
# a key's recency: results go through the map's own verbs, and the bound
# holds after every store.
recency_keeper <- function(map, max_entries) {
  ticks <- .Call(C_hashmap_init)
  uses <- list()
  room <- 0
  tick <- 0
  oldest <- 1
  size <- 0

  touch <- function(key) {
    tick <<- tick + 1
    .Call(C_hashmap_set, ticks, key, tick, TRUE)
    uses[[tick]] <<- key
    if (tick >= room) renumber(.Call(C_hashmap_tolist, ticks))
  }

  # touch() written out: a store is half the calls of a recursion.
  store <- function(key, value) {
    hashmap_set(map, key, value)
    tick <<- tick + 1
    .Call(C_hashmap_set, ticks, key, tick, TRUE)
    uses[[tick]] <<- key
    if (tick >= room) renumber(.Call(C_hashmap_tolist, ticks))
    size <<- size + 1
    if (size > max_entries) evict()
  }

  evict <- function() {
    size <<- length(map)
    rebuilt <- FALSE
    while (size > max_entries) {
      if (oldest > tick) {
        # No use left to pop: the map holds keys the keeper has not seen.
        if (!rebuilt) {
          take_in_map()
          rebuilt <- TRUE
          next
        }
        for (key in hashmap_keys(map)[seq_len(size - max_entries)]) hashmap_delete(map, key)
        size <<- length(map)
        return()
      }
      used <- oldest
      key <- uses[[used]]
      uses[used] <<- list(NULL)
      oldest <<- oldest + 1
      if (identical(.Call(C_hashmap_get, ticks, key), used)) {
        .Call(C_hashmap_remove, ticks, key)
        if (isTRUE(hashmap_delete(map, key))) size <<- size - 1
      }
    }
  }

  # Numbers the keys of `entries` (a listing of `ticks`, or of keys with
  # 0 for untracked) 1, 2, ... in the order of their last use, with room
  # for as many uses again.
  renumber <- function(entries) {
    keys <- entries$keys[order(as.double(unlist(entries$values, use.names = FALSE)))]
    n <- length(keys)
    if (n > max_entries) {
      # Keys the map no longer holds (cleared behind the keeper's back).
      keys <- keys[hashmap_mhas(map, keys)]
      n <- length(keys)
    }
    .Call(C_hashmap_clear, ticks)
    .Call(C_hashmap_set_range, ticks, keys, as.list(as.double(seq_len(n))), TRUE)
    room <<- 4 * n + 1024
    fresh <- vector("list", room)
    fresh[seq_len(n)] <- keys
    uses <<- fresh
    tick <<- n
    oldest <<- 1
  }

  # Tracks every key of the map: those tracked already in their order,
  # after the others.
  take_in_map <- function() {
    keys <- hashmap_keys(map)
    last <- .Call(C_hashmap_get_range, ticks, keys)
    last[vapply(last, is.null, logical(1))] <- list(0)
    renumber(list(keys = keys, values = last))
    size <<- length(keys)
  }

  take_in_map()
  evict()
  list(touch = touch, store = store)
}
