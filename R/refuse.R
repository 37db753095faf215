# Base generics that mean nothing for a map are errors that say what to use,
# rather than results that look right and are not.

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
  stop("a hashmap has no dimensions: use length() for its number of entries", call. = FALSE)
}
