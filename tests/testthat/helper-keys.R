# Values R keeps in another representation than the one it would make from
# scratch (ALTREP wrappers and compact sequences, a vector grown by
# assignment): identical() calls each pair the same, and the key writer
# writes `a` as R writes `b`. The key contract's twins include
# them; the writer's test compares their bytes with R's.
representation_twins <- function() {
  grown <- integer()
  for (i in 1:100) grown[i] <- i
  list(
    "a compact sequence and its elements" = list(a = 1:3, b = plain(1:3)),
    "a long compact sequence" = list(a = 1:100000, b = plain(1:100000)),
    "a compact double sequence" = list(a = seq(1, 10, by = 1), b = plain(seq(1, 10, by = 1))),
    "a sort() wrapper" = list(a = sort(c(3, 1, 2)), b = plain(c(1, 2, 3))),
    "a vector grown by assignment" = list(a = grown, b = plain(1:100)),
    "deferred strings" = list(a = as.character(1:3), b = plain(c("1", "2", "3")))
  )
}

# A vector's elements in a vector made from scratch. Not a literal: once R
# has byte-compiled a function, a literal such as c(1L, 2L, 3L) is one
# shared constant, whose representation other code may have changed.
plain <- function(x) {
  y <- vector(typeof(x), length(x))
  y[] <- x
  y
}
