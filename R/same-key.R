# Whether `a` and `b` are one key: TRUE exactly when a map that holds `a`
# finds its entry when asked for `b`. The answer comes from the native
# map, so it is the map's own rule (equal codes, then identical() as the
# map applies it, strings compared by their UTF-8 text in every locale),
# not an approximation of it in R: identical() alone disagrees with it on
# native text in a locale that is not UTF-8.
#
# A verb composed in R of the single-key routines that takes two keys and
# changes the map (a rename from `old` to `new`, a swap, a move) asks this
# before changing anything: written as get(old), set(new), remove(old), a
# rename of a key onto itself ("a" and "a", or "\u00e9" marked latin1 and
# UTF-8) would store the value and then delete it.
#
# A few microseconds (a scratch map of one entry), about five lookups: one
# call per verb call, never one per key of a bulk call.
same_key <- function(a, b) {
  probe <- .Call(C_hashmap_init)
  .Call(C_hashmap_set, probe, a, NULL, TRUE)
  .Call(C_hashmap_contains, probe, b)
}
