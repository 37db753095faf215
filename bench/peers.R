# The maps measured against each other. Each peer gives, as quoted code run
# in one environment, how to create a map and the loop body of each single-
# key operation, so every loop calls the peer's own R interface directly.
# `k` is the key, `v` the value, `map` the map, `keys`/`values` whole lists.

# `native`: the peer keeps part of its map in memory of its own, outside R's
# heap, which the memory measurement then adds.
peer <- function(name, kinds, create, set, get, remove, bulk_set = NULL, bulk_get = NULL,
                 native = FALSE) {
  list(name = name, kinds = kinds, create = create, set = set, get = get, remove = remove,
       bulk_set = bulk_set, bulk_get = bulk_get, native = native)
}

all_kinds <- c("string", "integer", "double pair", "small list")

peers <- list(
  peer("Corvelle", all_kinds,
       create = quote(Corvelle::hashmap()),
       set = quote(map[[k]] <- v),
       get = quote(map[[k]]),
       remove = quote(Corvelle::hashmap_mdelete(map, list(k))),
       bulk_set = quote(map[keys] <- values),
       bulk_get = quote(map[keys]),
       native = TRUE),
  peer("Corvelle functions", all_kinds,
       create = quote(Corvelle::hashmap()),
       set = quote(Corvelle::hashmap_set(map, k, v)),
       get = quote(Corvelle::hashmap_get(map, k)),
       remove = quote(Corvelle::hashmap_mdelete(map, list(k)))),
  peer("environment", "string",
       create = quote(new.env(hash = TRUE, parent = emptyenv())),
       set = quote(map[[k]] <- v),
       get = quote(map[[k]]),
       remove = quote(rm(list = k, envir = map)),
       bulk_set = quote(invisible(list2env(`names<-`(values, unlist(keys)), envir = map))),
       bulk_get = quote(mget(unlist(keys), envir = map))),
  peer("utils::hashtab", all_kinds,
       create = quote(utils::hashtab()),
       set = quote(utils::sethash(map, k, v)),
       get = quote(utils::gethash(map, k)),
       remove = quote(utils::remhash(map, k))),
  peer("fastmap", "string",
       create = quote(fastmap::fastmap()),
       set = quote(map$set(k, v)),
       get = quote(map$get(k)),
       remove = quote(map$remove(k)),
       bulk_set = quote(map$mset(.list = `names<-`(values, unlist(keys)))),
       bulk_get = quote(map$mget(unlist(keys))),
       native = TRUE),
  peer("collections::dict", all_kinds,
       create = quote(collections::dict()),
       set = quote(map$set(k, v)),
       get = quote(map$get(k, NULL)),
       remove = quote(map$remove(k, silent = TRUE)),
       native = TRUE),
  peer("hash", "string",
       create = quote(hash::hash()),
       set = quote(map[[k]] <- v),
       get = quote(map[[k]]),
       remove = quote(hash::del(k, map)))
)

# Keys of each kind: n distinct ones starting after `offset`.
make_keys <- function(kind, n, offset = 0L) {
  i <- offset + seq_len(n)
  switch(kind,
    "string" = as.list(paste0("key", i)),
    "integer" = as.list(as.integer(i)),
    "double pair" = lapply(i, function(j) c(j + 0.25, j / 7)),
    "small list" = lapply(i, function(j) list(id = j, name = paste0("row", j), score = j / 3))
  )
}
