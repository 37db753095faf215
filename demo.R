# The tour of Corvelle shown in the README. Run with `make demo`.
library(Corvelle)

m <- hashmap()
m[["apple"]] <- 3
m[[c(1L, 2L)]] <- "an integer vector as key"
m[[list(name = "x", id = 7)]] <- "a list as key"
m[[data.frame(a = 1:2)]] <- "a data frame as key"
m[[sum]] <- "a function as key"
m[[NULL]] <- "even NULL"
m

m[["apple"]]
m[[list(name = "x", id = 7)]]
m[["pear"]]
hashmap_get(m, "pear", default = 0)

# one key per element with [ and [<-
m[c("x", "y")] <- list(10, 20)
m[c("x", "y", "pear")]
hashmap_has(m, c("x", "pear"))
hashmap_delete(m, c("x", "y"))
length(m)

# 1L and 1 are different keys, and so are 0 and -0
m[[1L]] <- "integer one"
m[[1]] <- "double one"
c(m[[1L]], m[[1]])

# keys and values side by side, in the same order
inventory <- hashmap(c("apples", "pears", "plums"), c(3, 5, 3))
str(as.list(inventory))
hashmap_invert(inventory, duplicates = "stack")

# reference semantics: copy to get an independent map
restock <- function(map) map[["pears"]] <- 50
backup <- hashmap_copy(inventory)
restock(inventory)
c(now = inventory[["pears"]], backup = backup[["pears"]])

# maps do not survive serialization; their as.list() does
path <- tempfile(fileext = ".rds")
saveRDS(as.list(inventory), path)
restored <- as_hashmap(readRDS(path))
restored[["pears"]]
