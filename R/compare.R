#' Compare two maps by their contents
#'
#' Two maps are equal when they hold the same keys with equal values,
#' whatever their internal order: `all.equal()` says so or describes the
#' differences. testthat's `expect_equal()` and `waldo::compare()` compare
#' maps the same way, through a method for waldo's `compare_proxy()`
#' registered when waldo is loaded.
#'
#' A map compared with anything that is not a map is not equal to it, and
#' `all.equal(m, x)` says what `x` is: "target is a hashmap, current is a
#' list". The other way round, `all.equal(x, m)` runs the method for `x`:
#' base R's method for lists (and data frames) calls `unclass()` on `m`,
#' which R refuses for every external pointer ("cannot unclass an external
#' pointer"), so give the map as `target`. Lists that hold maps compare
#' element by element, through this method.
#'
#' @param target,current Maps.
#' @param ... Passed on to `all.equal()` for the values.
#' @return `TRUE`, or a character vector describing the differences.
#' @name hashmap-compare
#' @examples
#' a <- hashmap(c("x", "y"), 1:2)
#' b <- hashmap(c("y", "x"), 2:1)
#' all.equal(a, b)
#' b[["y"]] <- 3L
#' all.equal(a, b)
NULL

#' @rdname hashmap-compare
#' @export
all.equal.corvelle_hashmap <- function(target, current, ...) {
  if (!is_hashmap(current)) {
    return(sprintf("target is a hashmap, current is %s", describe_type(current)))
  }
  # A map is equal to itself; a pair already being compared further up
  # (maps that hold themselves, or each other) counts as equal there, so
  # the comparison ends.
  if (identical(target, current) || being_compared(target, current)) return(TRUE)
  comparing$pairs <- c(comparing$pairs, list(list(target, current)))
  on.exit(comparing$pairs <- comparing$pairs[-length(comparing$pairs)])
  mine <- .Call(C_hashmap_tolist, target)
  theirs <- .Call(C_hashmap_tolist, current)
  problems <- character()
  if (length(mine$keys) != length(theirs$keys)) {
    problems <- sprintf("Lengths (%d, %d) differ", length(mine$keys), length(theirs$keys))
  }
  missing_keys <- !.Call(C_hashmap_contains_range, current, mine$keys)
  extra_keys <- !.Call(C_hashmap_contains_range, target, theirs$keys)
  if (any(missing_keys)) {
    problems <- c(problems, sprintf("Keys in target only: %s", describe_keys(mine$keys[missing_keys])))
  }
  if (any(extra_keys)) {
    problems <- c(problems, sprintf("Keys in current only: %s", describe_keys(theirs$keys[extra_keys])))
  }
  shared <- which(!missing_keys)
  other_values <- .Call(C_hashmap_get_range, current, mine$keys[shared])
  for (j in seq_along(shared)) {
    same <- all.equal(mine$values[[shared[j]]], other_values[[j]], ...)
    if (!isTRUE(same)) {
      problems <- c(problems, paste0("Value of ", describe_value(mine$keys[[shared[j]]]), ": ", same))
    }
  }
  if (length(problems)) problems else TRUE
}

# The pairs of maps whose comparison is under way, outermost first.
comparing <- new.env(parent = emptyenv())
comparing$pairs <- list()

being_compared <- function(target, current) {
  for (pair in comparing$pairs) {
    if (identical(pair[[1L]], target) && identical(pair[[2L]], current)) return(TRUE)
  }
  FALSE
}

describe_keys <- function(keys, most = 3L) {
  shown <- vapply(utils::head(keys, most), describe_value, character(1))
  paste0(paste(shown, collapse = ", "), if (length(keys) > most) sprintf(" and %d more", length(keys) - most))
}

# waldo compares what this returns: the entries in an order that depends
# only on the keys (their serialization), so equal maps give equal proxies.
# Registered when waldo is loaded, which the package only suggests.
#' @exportS3Method waldo::compare_proxy
compare_proxy.corvelle_hashmap <- function(x, path) {
  entries <- .Call(C_hashmap_tolist, x)
  # A value that is the map itself becomes a marker, so comparing two maps
  # that hold themselves ends (waldo would take the proxy again, forever).
  itself <- vapply(entries$values, identical, logical(1), x)
  entries$values[itself] <- list(structure(list(), class = "corvelle_itself"))
  order_key <- vapply(entries$keys, function(k) {
    paste(as.character(serialize(k, NULL, version = 3L)), collapse = "")
  }, character(1))
  o <- order(order_key, method = "radix")
  list(object = list(keys = entries$keys[o], values = entries$values[o]),
       path = paste0("hashmap_entries(", path, ")"))
}
