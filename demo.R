# The tour of Corvelle shown in the README. Run with `make demo`.
library(Corvelle)

m <- hashmap()
m[["apple"]] <- 3
m[[1L]] <- "an integer as key"
m[[list(name = "x", id = 7)]] <- "a list as key"
m[[data.frame(a = 1:2)]] <- "a data frame as key"
m[[sum]] <- "a function as key"
m[[NULL]] <- "even NULL"
m

# one key: the whole object is the key, composite keys included
hashmap_set(m, list(5, 2), 10)
hashmap_get(m, list(5, 2))
hashmap_has(m, list(5, 2))
hashmap_get(m, "pear", default = 0)
hashmap_delete(m, list(5, 2))

# many keys: one key per element, in one native call
hashmap_mset(m, c("x", "y"), list(10, 20))
m[c("x", "y", "pear")]
hashmap_mhas(m, c("x", "pear"))
hashmap_mdelete(m, c("x", "y"))

# the same key is what identical() says: 1L and 1 differ, 0 and -0 meet,
# a data frame and its row subset meet
m[[1]] <- "a double as key"
c(m[[1L]], m[[1]])
m[[-0]] <- "zero"
m[[0]]
df <- data.frame(x = c(1.5, 2.5), y = c("a", "b"))
m[[df]] <- "a data frame"
m[[df[c(1, 2), ]]]

# references are keys by identity: an environment stays findable
e <- new.env()
m[[e]] <- "an environment"
assign("changed", TRUE, envir = e)
m[[e]]

# counting words and memoising a function
words <- hashmap()
hashmap_count(words, strsplit("the cat saw the other cat and the dog", " ")[[1]])
words[c("the", "cat", "dog")]
choose_memo <- hashmap_memoise(function(n, k) {
  if (k == 0 || k == n) return(1)
  choose_memo(n - 1, k - 1) + choose_memo(n - 1, k)
})
choose_memo(40, 20)

# counts from another worker, added in; a listing in key order
hashmap_merge(words, hashmap_count(hashmap(), c("cat", "bird")), combine = function(old, new) old + new)
unlist(as.list(words, sort = TRUE))
# sets of any R values
seen <- hashset(list("a", c(1, 2)))
hashset_mhas(seen, list("a", c(1, 2), "b"))
length(hashset_union(seen, c("b", "a")))

# values as a list, and the entries side by side
inventory <- hashmap(c("apples", "pears", "plums"), c(3, 5, 3))
sapply(inventory, function(n) n * 2)
str(hashmap_entries(inventory))
hashmap_invert(inventory, duplicates = "stack")

# reference semantics: copy to get an independent map
restock <- function(map) map[["pears"]] <- 50
backup <- hashmap_copy(inventory)
restock(inventory)
c(now = inventory[["pears"]], backup = backup[["pears"]])
all.equal(inventory, backup)

# maps survive saveRDS(), save(), serialize() and parallel workers
path <- tempfile(fileext = ".rds")
saveRDS(inventory, path)
restored <- readRDS(path)
restored[["pears"]]
restored[["kiwis"]] <- 1
hashmap_has(inventory, "kiwis")

cat("Tour complete: every call above ran against the installed package.\n")
