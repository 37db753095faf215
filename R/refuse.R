# Base generics that mean nothing for a map are errors that say what to use,
# rather than results that look right and are not. A map is not a
# sequence: where a generic would treat it as one (reverse it, sort it,
# take its first elements), it is refused.

#' @export
`length<-.corvelle_hashmap` <- function(x, value) {
  signal_error("argument",
    "`length<-` does not work on a hashmap: remove entries with hashmap_delete() or hashmap_clear()")
}

#' @export
`names<-.corvelle_hashmap` <- function(x, value) {
  signal_error("argument",
    "`names<-` does not work on a hashmap: a map's keys are set with m[[key]] <- value")
}

#' @export
dim.corvelle_hashmap <- function(x) {
  signal_error("argument",
    "dim() does not apply to a hashmap, which is not a table: length(m) counts its entries")
}

#' @export
rev.corvelle_hashmap <- function(x) {
  signal_error("argument",
    paste0("rev() does not work on a hashmap, which has no order to reverse: ",
           "hashmap_entries(m, sort = TRUE) lists its entries in the order of their keys"))
}

#' @export
sort.corvelle_hashmap <- function(x, decreasing = FALSE, ...) {
  signal_error("argument",
    paste0("sort() does not work on a hashmap: hashmap_keys(m, sort = TRUE) gives its keys in order, ",
           "and hashmap_entries(m, sort = TRUE) its entries"))
}

# R's format() of a list shows each element as format.default(unlist(el)),
# so printing a data frame with a list column, or format(list(m)), calls
# unlist() on every map in it. There unlist() gives the map's cell text
# ("<hashmap[2]>"), which format.default() shows as it is; called anywhere
# else it is the error, since a map has no elements to flatten.
#' @exportS3Method base::unlist
unlist.corvelle_hashmap <- function(x, recursive = TRUE, use.names = TRUE) {
  if (formatting_a_list()) return(cell_text(x))
  signal_error("argument",
    paste0("unlist() does not work on a hashmap: hashmap_values(m, as_vector = TRUE) gives its values ",
           "as one vector (and hashmap_keys(m, as_vector = TRUE) its keys), unlist(as.list(m)) names ",
           "them by string keys"))
}

#' @exportS3Method base::unlist
unlist.corvelle_hashset <- function(x, recursive = TRUE, use.names = TRUE) {
  if (formatting_a_list()) return(cell_text(x))
  signal_error("argument",
    paste0("unlist() does not work on a hashset: hashset_elements(s, as_vector = TRUE) gives its elements ",
           "as one vector"))
}

# Whether base R's format.default() is under way further up: the one caller
# whose unlist() of a map is a request for text.
formatting_a_list <- function() {
  for (n in rev(seq_len(sys.nframe()))) {
    if (identical(sys.function(n), base::format.default)) return(TRUE)
  }
  FALSE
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
  signal_error("argument", sprintf(paste0(
    "%s() does not work on a hashmap, which has no first or last entries: print(m, n = 10) ",
    "shows ten of them, and hashmap_entries(m, sort = TRUE) lists them all in the order of their keys"
  ), what))
}
