# Base generics that mean nothing for a map are errors that say what to use,
# rather than results that look right and are not. A map is not a
# sequence: where a generic would treat it as one (reverse it, sort it,
# take its first elements), it is refused.

#' @export
`length<-.corvelle_hashmap` <- function(x, value) {
  stop("`length<-` does not work on a hashmap: remove entries with hashmap_delete() or hashmap_clear()",
       call. = FALSE)
}

#' @export
`names<-.corvelle_hashmap` <- function(x, value) {
  stop("`names<-` does not work on a hashmap: a map's keys are set with m[[key]] <- value",
       call. = FALSE)
}

#' @export
dim.corvelle_hashmap <- function(x) {
  stop("dim() does not apply to a hashmap, which is not a table: length(m) counts its entries",
       call. = FALSE)
}

#' @export
rev.corvelle_hashmap <- function(x) {
  stop("rev() does not work on a hashmap, which has no order to reverse: ",
       "hashmap_entries(m, sort = TRUE) lists its entries in the order of their keys", call. = FALSE)
}

#' @export
sort.corvelle_hashmap <- function(x, decreasing = FALSE, ...) {
  stop("sort() does not work on a hashmap: hashmap_keys(m, sort = TRUE) gives its keys in order, ",
       "and hashmap_entries(m, sort = TRUE) its entries", call. = FALSE)
}

#' @exportS3Method base::unlist
unlist.corvelle_hashmap <- function(x, recursive = TRUE, use.names = TRUE) {
  stop("unlist() does not work on a hashmap: unlist(hashmap_values(m)) unlists its values, ",
       "unlist(as.list(m)) names them by string keys", call. = FALSE)
}

#' @exportS3Method utils::head
head.corvelle_hashmap <- function(x, ...) {
  stop_no_ends("head")
}

#' @exportS3Method utils::tail
tail.corvelle_hashmap <- function(x, ...) {
  stop_no_ends("tail")
}

stop_no_ends <- function(what) {
  stop(sprintf(paste0(
    "%s() does not work on a hashmap, which has no first or last entries: print(m, n = 10) ",
    "shows ten of them, and hashmap_entries(m, sort = TRUE) lists them all in the order of their keys"
  ), what), call. = FALSE)
}
