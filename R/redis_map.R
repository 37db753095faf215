#' A map shared by many R processes, on a Redis server
#'
#' `redis_hashmap(name)` is a map whose entries live on a Redis server, in
#' the Redis hash `name`: every R process that opens the same name on the
#' same server sees the same entries, as they change. It takes the verbs a
#' map takes (`[[`, `[[<-`, `[`, `[<-`, [hashmap_get()] and its siblings, the
#' bulk verbs, the listings, [hashmap_count()], [hashmap_get_or_set()],
#' [hashmap_update()], [hashmap_pop()], [hashmap_merge()], `length()`,
#' [hashmap_clear()], `print()`, `as.list()`). It needs the redux package and
#' a running server; the local [hashmap()] needs neither.
#'
#' @section Keys and values:
#' Two keys are the same entry exactly when [identical()] calls them the
#' same, in any process: `0` and `-0`, every `NaN`, one text in any
#' declared encoding, attributes in any order, a function with or without
#' its source references or byte code. A key may not hold a reference,
#' whose identity is an address in one process: an environment (other than
#' the global environment and namespaces), an external pointer (a local
#' map among them), a function made inside another function (it keeps that
#' function's environment). Such a key is an error of class
#' `corvelle_error_argument` that says why. Values are any R value, stored
#' through R's serialization (version 3). A single number is stored as its
#' text, which [hashmap_count()] adds to on the server.
#'
#' @section Calls and their cost:
#' Every call is one round trip to the server (about 45 microseconds on
#' one machine's loopback), and a bulk call is one round trip for all its
#' keys, not one per key. A bulk store is all or nothing: if the server
#' goes away in the middle, none of it is stored. [hashmap_count()] adds on
#' the server, atomically, so processes counting into one map at once lose
#' no count; [hashmap_get_or_set()] stores the first value written, which
#' every process then reads; [hashmap_update()] and [hashmap_pop()] are
#' atomic per key. [hashmap_merge()] pushes a local map into a shared one
#' (`hashmap_merge(shared, local)`) or pulls one in
#' (`hashmap_merge(local, shared)`), and [as_hashmap()] makes a local copy.
#' [hashmap_copy()] is refused: a copy on the server would be a new name.
#'
#' @section Faults:
#' A server that cannot be reached, or that takes the connection but does
#' not answer within `timeout` seconds, is an error of class
#' `corvelle_error_server` naming it. A field of the Redis hash that some
#' other program wrote is an error of class `corvelle_error_foreign_entry`
#' naming the map when it is read; the other entries still read. A value or
#' key too large for Redis (512 MB) is an error of class
#' `corvelle_error_value_limit`.
#'
#' @param name The name of the Redis hash that holds the entries.
#' @param host,port Where the server listens; `"127.0.0.1"` and `6379`
#'   when not given.
#' @param connection A connection made by `redux::hiredis()`, used instead
#'   of `host` and `port`.
#' @param timeout How many seconds to wait for the server when this
#'   process first connects to it, to open the connection and to hear its
#'   first answer: one positive number, 5 when not given (a timeout beyond
#'   2,147,483 seconds, about 24.8 days, waits that long). Calls after the
#'   connection is open wait for the server's reply as long as it takes.
#' @return A map of class `corvelle_shared_map`, which is also a
#'   `corvelle_hashmap`.
#' @seealso [hashmap()] for the local map.
#' @export
#' @examples
#' if (requireNamespace("redux", quietly = TRUE) && redux::redis_available()) {
#'   m <- redis_hashmap("corvelle-example")
#'   m[[list("a", 1)]] <- mtcars
#'   hashmap_count(m, c("x", "y", "x"))
#'   m[["x"]]
#'   hashmap_clear(m)
#' }
redis_hashmap <- function(name, host = "127.0.0.1", port = 6379L, connection = NULL, timeout = 5) {
  if (missing(name)) stop_missing_argument("name")
  if (!(is.character(name) && length(name) == 1L && !is.na(name) && nzchar(name))) {
    signal_error("argument", sprintf("`name` must be one non-empty string, not %s", describe_argument(name)))
  }
  if (is.null(connection)) {
    if (!(is.character(host) && length(host) == 1L && !is.na(host) && nzchar(host))) {
      signal_error("argument", sprintf("`host` must be one non-empty string, not %s", describe_argument(host)))
    }
    if (!(is.numeric(port) && length(port) == 1L && !is.na(port) && port >= 1 && port <= 65535 &&
          port == round(port))) {
      signal_error("argument", sprintf("`port` must be one whole number from 1 to 65535, not %s",
                                       describe_argument(port)))
    }
  }
  if (!(is.numeric(timeout) && length(timeout) == 1L && !is.na(timeout) && timeout > 0 && is.finite(timeout))) {
    signal_error("argument", sprintf("`timeout` must be one positive number of seconds, not %s",
                                     describe_argument(timeout)))
  }
  if (!requireNamespace("redux", quietly = TRUE)) {
    signal_error("argument", "a shared map needs the redux package: install.packages(\"redux\")")
  }
  map <- new.env(parent = emptyenv())
  # The state other code reads through shared_state().
  map$name <- enc2utf8(name)
  # redux takes whole milliseconds in an integer: the longest wait it can
  # say, about 24.8 days, is the longest any timeout waits.
  map$timeout <- min(as.double(timeout), .Machine$integer.max / 1000)
  if (is.null(connection)) {
    # redux's timeout bounds the opening of the connection only.
    map$config <- redux::redis_config(host = host, port = as.integer(port),
                                      timeout = as.integer(min(ceiling(map$timeout * 1000), .Machine$integer.max)))
    map$where <- sprintf("%s:%d", host, as.integer(port))
    # Maps on one server share this process's connection to it.
    map$id <- map$where
    if (is.null(connections[[map$id]])) connect_shared(map)
  } else {
    if (!inherits(connection, "redis_api")) {
      signal_error("argument", sprintf("`connection` must be a connection from redux::hiredis(), not %s",
                                       describe_type(connection)))
    }
    map$config <- connection$config()
    map$where <- sprintf("%s:%s", map$config$host, map$config$port)
    map$id <- paste0(map$where, "#", basename(tempfile("")))
    check_answers(map)
    load_scripts(map, connection)
    assign(map$id, connection, envir = connections)
    assign(map$id, redis_sender(connection), envir = senders)
  }
  map$pid <- Sys.getpid()
  structure(list(map), class = c("corvelle_shared_map", "corvelle_hashmap"))
}

# A shared map is a classed list holding its state: an environment with
# the hash's name, the server's address and the connection. The verbs
# reach the state through here (`$` on the map itself is the map's error).
shared_state <- function(m) .subset2(m, 1L)

#' @rdname redis_hashmap
#' @param x Any object.
#' @export
is_shared_map <- function(x) inherits(x, "corvelle_shared_map")

# Opens the map's connection, or fails naming the server.
connect_shared <- function(map) {
  conn <- tryCatch(redux::hiredis(config = map$config), error = function(e) e)
  if (inherits(conn, "error")) stop_server(map, conditionMessage(conn))
  check_answers(map)
  load_scripts(map, conn)
  assign(map$id, conn, envir = connections)
  assign(map$id, redis_sender(conn), envir = senders)
  invisible(map)
}

# Whether the server answers at all, within the map's timeout. hiredis,
# as redux uses it, waits for a reply without end, so a server that takes
# connections but never answers (stopped, or not a Redis server) would
# hang this process at its first command. One PING on a socket of R's own
# tells; any reply will do (an error reply too: a server that wants a
# password still answers). The wait is socketSelect()'s, which takes
# fractions of a second, where a socket connection's own timeout is whole
# seconds (0.5 would wait none). Not for a Unix socket, which R's sockets
# cannot open.
check_answers <- function(map) {
  config <- map$config
  if (!is.null(config$path)) return(invisible())
  # A map saved before maps had a timeout has none.
  timeout <- if (is.null(map$timeout)) 5 else map$timeout
  opening <- max(1, ceiling(timeout))
  socket <- tryCatch(suppressWarnings(socketConnection(config$host, as.integer(config$port), blocking = TRUE,
                                                       open = "r+b", timeout = opening)),
                     error = function(e) NULL)
  # redux has just opened a connection there; an address R cannot open is
  # left to it.
  if (is.null(socket)) return(invisible())
  on.exit(close(socket))
  writeBin(charToRaw("PING\r\n"), socket)
  if (!socketSelect(list(socket), timeout = timeout)) {
    stop_server(map, sprintf("it took the connection but did not answer within %s seconds", format(timeout)))
  }
  if (!length(readBin(socket, "raw", 1L))) {
    stop_server(map, "it took the connection and closed it without answering")
  }
  invisible()
}

stop_server <- function(map, why) {
  signal_error("server", sprintf("cannot reach the Redis server at %s that holds the shared map \"%s\": %s",
                                 map$where, map$name, why), server = map$where)
}

# This process's open connections, by map. A connection is one process's:
# a map read back by readRDS() in another process finds none here, and a
# forked worker (parallel::mclapply) would share its parent's socket; both
# open their own before their first command.
connections <- new.env(parent = emptyenv())

# Each map's connection, as the single-key calls reach it: its command
# function, found by one lookup by map, dropped with `connections`.
# Commands go through redux's own conn$command(); its internals are its
# own to change.
senders <- new.env(parent = emptyenv())

redis_sender <- function(conn) conn$command

# One command through the map's connection, the calling handler around it
# turning redux's errors into the package's. shared_get() and shared_set()
# spell this out, a closure call less on the commonest calls.
send_command <- function(map, command) {
  send <- senders[[map$id]]
  if (is.null(send) || map$pid != Sys.getpid()) send <- reconnect_sender(map)
  withCallingHandlers(send(command), error = function(e) redis_failure(map, e))
}

# One command, one round trip. redux raises the server's error replies and
# a lost connection alike as R errors, which become the package's classed
# errors. A calling handler, not tryCatch(): it costs a shared map's every
# call a few microseconds less, out of a budget of ten.
redis_command <- function(map, command) {
  # Made before the call, so an error in making it (a key refused) is its own.
  force(command)
  send_command(map, command)
}

# Several commands in one round trip, their replies as a list. redux
# raises nothing for a pipeline's error replies: it hands them back as
# values of class redis_error, at the top (a command refused as it was
# queued, then EXECABORT) or inside a transaction's reply. Either is the
# server refusing the call, and an error here, never a quiet result.
redis_pipeline <- function(map, commands) {
  force(commands)
  conn <- connections[[map$id]]
  if (is.null(conn) || map$pid != Sys.getpid()) conn <- reconnect(map)
  replies <- withCallingHandlers(conn$pipeline(.commands = commands), error = function(e) redis_failure(map, e))
  for (reply in replies) {
    refused <- if (inherits(reply, "redis_error")) reply else if (is.list(reply)) Find(function(r) inherits(r, "redis_error"), reply)
    if (!is.null(refused)) redis_failure(map, simpleError(as.character(refused)))
  }
  replies
}

# One of the scripts of redis_routines.R, by name, with `args` after the
# map's name: sent as its digest, which the server knows from the
# connection's first use, not as its text.
# The server forgets its scripts when anyone flushes them (SCRIPT FLUSH, a
# restart): a NOSCRIPT reply gives them again and runs the call once more.
run_script <- function(map, script, args) {
  force(args)
  conn <- connections[[map$id]]
  if (is.null(conn) || map$pid != Sys.getpid()) conn <- reconnect(map)
  command <- c(list("EVALSHA", script_digests[[script]], 1L, map$name), args)
  reply <- tryCatch(conn$command(command), error = identity)
  if (inherits(reply, "error") && startsWith(conditionMessage(reply), "NOSCRIPT")) {
    load_scripts(map, conn)
    reply <- tryCatch(conn$command(command), error = identity)
  }
  if (inherits(reply, "error")) redis_failure(map, reply)
  reply
}

# The scripts' digests, the same for every server (SHA-1 of the text).
script_digests <- new.env(parent = emptyenv())

# Gives the server every script, in one round trip.
load_scripts <- function(map, conn) {
  digests <- tryCatch(conn$pipeline(.commands = lapply(lua_scripts, function(text) list("SCRIPT", "LOAD", text))),
                      error = function(e) redis_failure(map, e))
  for (name in names(lua_scripts)) assign(name, digests[[name]], envir = script_digests)
}

reconnect <- function(map) {
  connect_shared(map)
  map$pid <- Sys.getpid()
  connections[[map$id]]
}

reconnect_sender <- function(map) {
  reconnect(map)
  senders[[map$id]]
}

redis_failure <- function(map, e) {
  why <- conditionMessage(e)
  if (grepl("^(ERR|WRONGTYPE|OOM|NOSCRIPT|BUSY|READONLY|MISCONF|EXECABORT|NOPERM) ", why)) {
    if (grepl("^WRONGTYPE", why)) {
      signal_error("foreign_entry", sprintf(
        "the Redis key \"%s\" on %s is not a hash, so it holds no shared map: another program wrote it",
        map$name, map$where))
    }
    signal_error("server", sprintf("the Redis server at %s refused a call on the shared map \"%s\": %s",
                                   map$where, map$name, why), server = map$where)
  }
  # The connection is gone: the next call opens a new one, so the map
  # works again once the server is back.
  if (exists(map$id, envir = connections, inherits = FALSE)) rm(list = map$id, envir = connections)
  if (exists(map$id, envir = senders, inherits = FALSE)) rm(list = map$id, envir = senders)
  stop_server(map, why)
}
