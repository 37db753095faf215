#' Corvelle: fast mutable hash maps with arbitrary R keys and values
#'
#' A hashmap (a dictionary, or hash table) maps keys to values, where both
#' may be any R value: atomic vectors, lists, data frames, functions,
#' environments or `NULL`. Create one with [hashmap()] and use it with `[[`,
#' `[[<-`, `[` and `[<-`, or with the `hashmap_*()` verbs. A [hashset()]
#' holds distinct R values. Read `vignette("corvelle")` first.
#'
#' @section Where to find what:
#' * [hashmap()], [as_hashmap()]: create a map; [is_hashmap()] tests for one.
#' * [hashmap-access]: one key at a time, `m[[key]]`, [hashmap_get()],
#'   [hashmap_set()], [hashmap_has()], [hashmap_delete()].
#' * [hashmap-bulk]: many keys in one call, `m[keys]`, [hashmap_mget()],
#'   [hashmap_mset()], [hashmap_mhas()], [hashmap_mdelete()].
#' * [hashmap-verbs]: counting ([hashmap_count()]), memoising
#'   ([hashmap_memoise()] for a function, [hashmap_get_or_set()] for one
#'   expression), [hashmap_update()], [hashmap_pop()],
#'   [hashmap_merge()], [hashmap_filter()], [hashmap_each()].
#' * [hashmap-listing]: [hashmap_keys()], [hashmap_values()],
#'   [hashmap_entries()] (sorted with `sort = TRUE`), `as.list()`,
#'   `as.data.frame()`, printing.
#' * [hashmap-whole]: [hashmap_copy()], [hashmap_invert()],
#'   [hashmap_clear()], [hashmap_refill()]; [hashmap-compare] for
#'   `all.equal()`.
#' * [redis_hashmap()]: a map many R processes share on a Redis server,
#'   with the same verbs; [is_shared_map()] tests for one.
#' * [hashset()]: sets, [is_hashset()]; one element at a time
#'   ([hashset_add()], [hashset_has()], [hashset_remove()]), many
#'   ([hashset_madd()], [hashset_mhas()], [hashset_mremove()]), listed
#'   ([hashset_elements()]), whole ([hashset_copy()], [hashset_clear()]),
#'   and set algebra ([hashset_union()], [hashset_intersect()],
#'   [hashset_diff()], [hashset_symdiff()], [hashset_is_subset()],
#'   [hashset_equal()]).
#' * [rows()]: the rows of a data frame as keys, for every bulk verb;
#'   [row_key()] builds one row's key; [rows_first()], [rows_duplicated()]
#'   and [rows_count()] find repeated rows.
#'
#' @section The same key:
#' Two values are the same key exactly when R's [identical()] calls them
#' identical in a UTF-8 locale, whatever their internal representation:
#' * Lists, data frames and other structures are compared by content:
#'   `list(a = 1)` built twice is one key, and so are a data frame and
#'   `df[1:3, ]` of it, attributes set in another order, `0` and `-0`,
#'   `NaN` and `0/0`, text marked latin1 and UTF-8, `1:3` and
#'   `c(1L, 2L, 3L)`, a function with and without source references.
#' * `1L` and `1` are different keys (integer and double), as are
#'   `NA_real_` and `NaN`, `NA_character_` and `"NA"`.
#' * Text is compared as `identical()` compares it in a UTF-8 locale,
#'   whatever the session's locale: text marked UTF-8 or latin1 and native
#'   (unmarked) text whose bytes are UTF-8 are one key when they spell the
#'   same characters. This is the one departure from `identical()`: in the
#'   C locale and other locales that are not UTF-8, `identical()` reads
#'   native text through the locale, so there it calls `"caf\u00e9"` and
#'   the same UTF-8 bytes left unmarked (as `rawToChar()` makes them)
#'   different. A map's entries never depend on the locale they were
#'   stored or looked up in: `Sys.setlocale()` neither splits nor merges
#'   them. Native text whose bytes are not UTF-8 is a key of its own, and
#'   text marked `"bytes"` meets only the same bytes marked `"bytes"`.
#' * Environments, external pointers (such as another map) and weak
#'   references are keys by identity, also inside a list or a formula:
#'   an environment key stays findable after its contents change, and two
#'   environments with equal contents are two keys. Functions are one key
#'   when their code agrees and their environments are the same
#'   environment, so two closures from two calls of a factory are two keys.
#'
#' @section Reference semantics:
#' A hashmap is a reference object, like an environment: assigning it to
#' another name or passing it to a function does not copy it, and changes
#' made through any name are seen through all of them. Use
#' [hashmap_copy()] for an independent copy.
#'
#' @section Iteration order:
#' [hashmap_keys()], [hashmap_values()] and [hashmap_entries()] return entries in
#' the map's internal order, which is not insertion order; the three always
#' agree with each other while the map is unchanged.
#'
#' @section Persistence:
#' Maps survive `saveRDS()`/`readRDS()`, `serialize()`, `save()`/`load()`,
#' saved workspaces and parallel workers. Only live entries are saved; keys
#' are hashed again when the restored map is first used. Two references to
#' one map in one stream restore as one map. Serialization version 2 (and
#' `save()`'s version 1) has no room for a map's entries, so saving a map or
#' a set with `version = 2` (`saveRDS(m, path, version = 2)`, `serialize()`,
#' `save()`) stops with an error of class `corvelle_error_argument` that
#' says to save with version 3, the default; a file that was being written
#' is left incomplete. Native text whose bytes are not UTF-8 (text typed in a
#' latin1 session) is a key of its own beside the same characters marked
#' UTF-8; R re-encodes native text when a file is read in a session of
#' another encoding, so there the two can be one key. The restored map then
#' keeps one entry for them, and its first use says so with a warning of
#' class `corvelle_warning_merged_keys` (and `corvelle_warning`) that gives
#' how many entries were merged: each key keeps the key and value of its
#' entry listed last in the saved map. A map that an earlier Corvelle wrote with version 2
#' was saved without its entries: using it after reading is an error that
#' says so.
#'
#' @section Errors:
#' Every error Corvelle raises has the class `corvelle_error` and a class
#' for its kind (`corvelle_error_argument`, `corvelle_error_missing_key`,
#' `corvelle_error_in_use`, `corvelle_error_unusable`, ...), and names the
#' call you made: [corvelle-errors] lists them.
#'
#' @examples
#' # any R value is a key: a string, an integer, a list
#' m <- hashmap(list("apple", 1L, list(id = 7)), list(3, "an integer key", "a list key"))
#' m[["apple"]]
#' m[[list(id = 7)]]
#' hashmap_has(m, 1) # 1 is a double, not the key 1L
#' m[["pear"]] <- 5
#' length(m)
#' seen <- hashset(c("a", "b"))
#' hashset_mhas(seen, c("a", "z"))
#' @concept dictionary
#' @concept hash table
#' @concept hash map
#' @concept associative array
#' @concept set
#' @concept memoise
#' @concept memoize
#' @keywords package
#' @useDynLib Corvelle, .registration = TRUE
#' @importFrom utils str
"_PACKAGE"
