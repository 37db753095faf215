# The maps measured against each other, each called the way its users call
# it: functions bound to local names first (no `::` inside loops), methods
# of R6-style objects taken from the object once. `map`, `k` (a key), `v` (a
# value), `keys` and `values` (lists) are the names the code uses.
#
# A contender gives quoted code for each operation it has; an operation it
# lacks is measured by the loop a user would write instead.

all_kinds <- c("string", "integer", "double", "double pair", "small list", "data frame row")

contender <- function(name, kinds, setup, create, get, set, has, delete, mget = NULL, mset = NULL,
                      mhas = NULL, mdelete = NULL, listing, native = FALSE) {
  list(name = name, kinds = kinds, setup = setup, create = create, get = get, set = set, has = has,
       delete = delete, mget = mget, mset = mset, mhas = mhas, mdelete = mdelete, listing = listing,
       native = native)
}

contenders <- list(
  contender("Corvelle", all_kinds,
    setup = quote({
      hashmap <- Corvelle::hashmap
      hashmap_get <- Corvelle::hashmap_get
      hashmap_set <- Corvelle::hashmap_set
      hashmap_has <- Corvelle::hashmap_has
      hashmap_delete <- Corvelle::hashmap_delete
      hashmap_mget <- Corvelle::hashmap_mget
      hashmap_mset <- Corvelle::hashmap_mset
      hashmap_mhas <- Corvelle::hashmap_mhas
      hashmap_mdelete <- Corvelle::hashmap_mdelete
      hashmap_entries <- Corvelle::hashmap_entries
    }),
    create = quote(hashmap()),
    get = quote(hashmap_get(map, k)),
    set = quote(hashmap_set(map, k, v)),
    has = quote(hashmap_has(map, k)),
    delete = quote(hashmap_delete(map, k)),
    mget = quote(hashmap_mget(map, keys)),
    mset = quote(hashmap_mset(map, keys, values)),
    mhas = quote(hashmap_mhas(map, keys)),
    mdelete = quote(hashmap_mdelete(map, keys)),
    listing = quote(hashmap_entries(map)),
    native = TRUE),
  contender("Corvelle [[", all_kinds,
    setup = quote({
      hashmap <- Corvelle::hashmap
      hashmap_mset <- Corvelle::hashmap_mset
    }),
    create = quote(hashmap()),
    get = quote(map[[k]]),
    set = quote(map[[k]] <- v),
    has = NULL, delete = NULL, listing = NULL,
    # Only to build the map; its rows compare `[[` and `[[<-`.
    mset = quote(hashmap_mset(map, keys, values)),
    native = TRUE),
  contender("environment", "string",
    setup = quote(NULL),
    create = quote(new.env(hash = TRUE, parent = emptyenv())),
    get = quote(map[[k]]),
    set = quote(map[[k]] <- v),
    has = quote(exists(k, envir = map, inherits = FALSE)),
    delete = quote(rm(list = k, envir = map)),
    mget = quote(mget(unlist(keys), envir = map)),
    mset = quote(list2env(`names<-`(values, unlist(keys)), envir = map)),
    listing = quote(as.list(map, all.names = TRUE))),
  contender("utils::hashtab", all_kinds,
    setup = quote({
      hashtab <- utils::hashtab
      gethash <- utils::gethash
      sethash <- utils::sethash
      remhash <- utils::remhash
      maphash <- utils::maphash
      # gethash() has no membership test: its users ask for a value no map
      # can hold (a fresh environment is identical() only to itself).
      absent_ <- new.env()
    }),
    create = quote(hashtab()),
    get = quote(gethash(map, k)),
    set = quote(sethash(map, k, v)),
    has = quote(!identical(gethash(map, k, nomatch = absent_), absent_)),
    delete = quote(remhash(map, k)),
    listing = quote({
      ks <- vector("list", 0L)
      maphash(map, function(key, value) ks[[length(ks) + 1L]] <<- key)
    })),
  contender("fastmap", "string",
    setup = quote(fastmap <- fastmap::fastmap),
    create = quote(fastmap()),
    get = quote(map_get(k)),
    set = quote(map_set(k, v)),
    has = quote(map_has(k)),
    delete = quote(map_remove(k)),
    mget = quote(map$mget(unlist(keys))),
    mset = quote(map$mset(.list = `names<-`(values, unlist(keys)))),
    mhas = quote(map$has(unlist(keys))),
    mdelete = quote(map$remove(unlist(keys))),
    listing = quote(map$as_list()),
    native = TRUE),
  contender("collections::dict", all_kinds,
    setup = quote(dict <- collections::dict),
    create = quote(dict()),
    get = quote(map_get(k, NULL)),
    set = quote(map_set(k, v)),
    has = quote(map_has(k)),
    delete = quote(map_remove(k, silent = TRUE)),
    listing = quote(list(map$keys(), map$values())),
    native = TRUE)
)

# R6-style maps: their methods, bound once after the map is made.
bind_methods <- function(env) {
  map <- env$map
  if ((is.list(map) || is.environment(map)) && !inherits(map, "hashtab") &&
      !inherits(map, "corvelle_hashmap") && is.function(map$get)) {
    for (m in c("get", "set", "has", "remove")) {
      if (is.function(env$map[[m]])) assign(paste0("map_", m), env$map[[m]], envir = env)
    }
  }
}

# Keys of each kind: n distinct ones, numbered after `offset`. Called again
# with the same numbers, it makes fresh objects equal to the first ones.
# Key number i is made from key_numbers[i] when the caller drew those (see
# draw_key_numbers()), so the keys are random as a user's are, not a
# sequence whose neighbours hash and allocate side by side.
make_keys <- function(kind, n, offset = 0L, numbers = offset + seq_len(n)) {
  i <- if (exists("key_numbers", inherits = TRUE)) key_numbers[numbers] else numbers
  switch(kind,
    "string" = as.list(paste0("key", i)),
    "integer" = as.list(as.integer(i)),
    "double" = as.list(i + 0.5),
    "double pair" = lapply(i, function(j) c(j + 0.25, j / 7)),
    "small list" = lapply(i, function(j) list(id = j, name = paste0("row", j), score = j / 3)),
    "data frame row" = lapply(i, function(j) {
      structure(list(id = j, name = paste0("row", j), score = j / 3), class = "data.frame",
                row.names = c(NA, -1L))
    })
  )
}

# Keys for the limits rows (bench/limits.R), random as a user's are, not a
# sequence: integers drawn from all positive 31-bit ones, doubles from
# runif(), strings "k" followed by a number drawn below 1e9; the kinds made
# of lists get their numbers drawn below 1e9 too. limit_numbers() draws n
# distinct numbers; limit_keys() makes keys of them, and makes fresh equal
# ones when called again with the same numbers (in any order).
limit_atomic_kinds <- c("string", "integer", "double")
limit_key_labels <- c(string = "string (\"k\" + random number)", integer = "integer (random 31-bit)",
                      double = "double (runif)")
limit_numbers <- function(kind, n) {
  switch(kind,
    "integer" = sample.int(.Machine$integer.max, n),
    "double" = {
      x <- unique(stats::runif(n + 100L))
      x[seq_len(n)]
    },
    sample.int(1e9, n))
}
limit_keys <- function(kind, numbers) {
  switch(kind,
    "string" = paste0("k", numbers),
    "integer" = as.integer(numbers),
    "double" = as.numeric(numbers),
    make_keys(kind, numbers = numbers))
}

# Distinct random numbers below 1e9 for make_keys() to make key number i
# from; a double pair's second element (j / 7) stays distinct too.
draw_key_numbers <- function(count) sample.int(1e9, count)
