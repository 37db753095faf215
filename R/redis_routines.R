# The native routines' meaning for a shared map. A routine given a shared
# map as its first argument (an R object of class corvelle_shared_map, not
# a local map's handle) is not run natively: its entry point calls
# shared_map_routine(routine, args) here, with the routine's name and its
# arguments, the map first. So every verb built on the routines works on a
# shared map, and a local map's calls pay nothing for it. Verbs that must
# be atomic on the server (count, get_or_set, update, pop) have their own
# paths (redis_verbs.R).
shared_map_routine <- function(routine, args) {
  map <- shared_state(args[[1L]])
  if (!is.environment(map) || is.null(map$config)) {
    signal_error("argument", sprintf("%s: this object has the class of a shared map but was not made by redis_hashmap()", routine))
  }
  switch(routine,
    C_hashmap_get = shared_get(map, args[[2L]]),
    C_hashmap_set = shared_set(map, args[[2L]], args[[3L]], !isFALSE(as.logical(args[[4L]]))),
    C_hashmap_contains = redis_command(map, list("HEXISTS", map$name, key_field(args[[2L]]))) == 1L,
    # Whether the key was there, as the local routine answers.
    C_hashmap_remove = redis_command(map, list("HDEL", map$name, key_field(args[[2L]]))) == 1L,
    C_hashmap_size = as.double(redis_command(map, list("HLEN", map$name))),
    C_hashmap_clear = {
      redis_command(map, list("DEL", map$name))
      NULL
    },
    C_hashmap_getkeys = field_keys(map, redis_command(map, list("HKEYS", map$name))),
    C_hashmap_getvals = decode_values(map, redis_command(map, list("HVALS", map$name))),
    C_hashmap_tolist = shared_entries(map),
    C_hashmap_get_range = shared_get_range(map, args[[2L]]),
    C_hashmap_contains_range = shared_contains_range(map, args[[2L]]),
    C_hashmap_set_range = shared_set_range(map, args[[2L]], args[[3L]], isTRUE(args[[4L]])),
    C_hashmap_remove_range = shared_remove_range(map, args[[2L]]),
    C_hashmap_fromlist = shared_refill(map, args[[2L]]),
    C_hashmap_invert = .Call(C_hashmap_invert, as_hashmap(args[[1L]]), args[[2L]]),
    C_hashmap_clone = stop_not_shared("hashmap_copy()",
      "a copy on the server would need a name of its own: as_hashmap(m) makes a local copy"),
    stop_not_shared(routine, "this verb works on local maps only")
  )
}

stop_not_shared <- function(what, why) {
  signal_error("argument", sprintf("%s does not work on a shared map: %s", what, why))
}

# One key's read and write, the commonest calls: written out here, not
# through key_field() and send_command(), whose closure calls measured a
# tenth of the round trip. A number, the commonest value, is read
# natively (see decode_values()), about 2.5 microseconds less than in R.
shared_get <- function(map, key) {
  field <- .Call(C_hashmap_get_range, NULL, list(key))[[1L]]
  if (length(field) > 65536L) key_fields(list(key))
  send <- senders[[map$id]]
  if (is.null(send) || map$pid != Sys.getpid()) send <- reconnect_sender(map)
  stored <- withCallingHandlers(send(list("HGET", map$name, field)), error = function(e) redis_failure(map, e))
  if (is.character(stored)) {
    read <- .Call(C_hashmap_getvals, list(stored))
    if (!length(read[[2L]])) return(read[[1L]][[1L]])
  } else if (is.null(stored)) {
    return(NULL)
  }
  decode_value(map, stored, field)
}

# `[[` and `[[<-` on a shared map go straight to the server, not through
# the native routine's refusal of what is not a local map: a shared map's
# own class dispatches here, so local maps pay nothing for it.
#' @export
`[[.corvelle_shared_map` <- function(x, i, ..., exact = TRUE) {
  if (...length() || !missing(exact) || missing(i)) stop_index("[[", missing(i))
  shared_get(.subset2(x, 1L), i)
}

#' @export
`[[<-.corvelle_shared_map` <- function(x, i, ..., value) {
  if (...length() || missing(i)) stop_index("[[<-", missing(i))
  shared_set(.subset2(x, 1L), i, value, TRUE)
  x
}

shared_set <- function(map, key, value, overwrite) {
  command <- list(if (overwrite) "HSET" else "HSETNX", map$name,
                  .Call(C_hashmap_get_range, NULL, list(key))[[1L]], encode_value(value))
  if (length(command[[3L]]) > 65536L) key_fields(list(key))
  send <- senders[[map$id]]
  if (is.null(send) || map$pid != Sys.getpid()) send <- reconnect_sender(map)
  withCallingHandlers(send(command), error = function(e) redis_failure(map, e))
  NULL
}

# The keys of a bulk call as a list, whatever form the verbs pass them in:
# a list, a plain atomic vector, rows(df), or a local map (its keys).
shared_key_list <- function(keys) {
  if (inherits(keys, "corvelle_rows")) return(row_key_list(keys))
  if (is_shared_map(keys)) return(shared_map_routine("C_hashmap_getkeys", list(keys)))
  if (typeof(keys) == "externalptr") return(.Call(C_hashmap_getkeys, keys))
  if (is.list(keys)) return(as_plain_list(keys))
  if (is.atomic(keys) && !is.null(keys)) return(as.list(keys))
  as_element_list(keys, "keys")
}

shared_get_range <- function(map, keys) {
  fields <- key_fields(shared_key_list(keys))
  if (!length(fields)) return(list())
  decode_values(map, redis_command(map, c(list("HMGET", map$name), fields)), fields)
}

shared_contains_range <- function(map, keys) {
  fields <- key_fields(shared_key_list(keys))
  if (!length(fields)) return(logical())
  found <- run_script(map, "exists", fields)
  as.logical(unlist(found, use.names = FALSE))
}

# Bulk stores go in commands of at most this many entries, inside one
# MULTI/EXEC sent as one write: one round trip, and all or nothing, since
# the server runs a transaction's commands only once EXEC has arrived.
shared_batch <- 50000L

shared_set_range <- function(map, keys, values, overwrite) {
  fields <- key_fields(shared_key_list(keys))
  n <- length(fields)
  if (!n) return(NULL)
  if (length(values) != n) values <- as_value_list(values, n)
  stored <- encode_values(values)
  pairs <- vector("list", 2L * n)
  pairs[c(TRUE, FALSE)] <- fields
  pairs[c(FALSE, TRUE)] <- stored
  if (n <= shared_batch) {
    if (overwrite) redis_command(map, c(list("HSET", map$name), pairs)) else run_script(map, "set_absent", pairs)
  } else {
    head <- if (overwrite) list("HSET", map$name) else list("EVAL", lua_scripts$set_absent, 1L, map$name)
    batches <- split(seq_len(2L * n), (seq_len(2L * n) - 1L) %/% (2L * shared_batch))
    commands <- c(list(list("MULTI")), lapply(batches, function(b) c(head, pairs[b])), list(list("EXEC")))
    replies <- redis_pipeline(map, commands)
    # A command the transaction queued and the server refused aborts it.
    last <- replies[[length(replies)]]
    if (inherits(last, "error") || is.null(last)) {
      signal_error("server", sprintf("the Redis server at %s did not store the entries of the shared map \"%s\"",
                                     map$where, map$name), server = map$where)
    }
  }
  NULL
}

shared_remove_range <- function(map, keys) {
  fields <- key_fields(shared_key_list(keys))
  if (length(fields)) redis_command(map, c(list("HDEL", map$name), fields))
  NULL
}

# All entries in one reply, so keys and values belong together however
# other processes change the map meanwhile.
shared_entries <- function(map) {
  flat <- redis_command(map, list("HGETALL", map$name))
  odd <- seq.int(1L, by = 2L, length.out = length(flat) %/% 2L)
  fields <- flat[odd]
  list(keys = field_keys(map, fields), values = decode_values(map, flat[odd + 1L], fields))
}

# hashmap_refill(): the pairs come as the native refill takes them, the
# first of repeated keys winning (R/whole.R reverses them for that); HSET
# keeps the last, so they go back in their own order. The removal and the
# store are one transaction.
shared_refill <- function(map, pairs) {
  keys <- rev(pairs[[1L]])
  values <- rev(pairs[[2L]])
  fields <- key_fields(keys)
  commands <- list(list("MULTI"), list("DEL", map$name))
  if (length(fields)) {
    stored <- encode_values(values)
    flat <- vector("list", 2L * length(fields))
    flat[c(TRUE, FALSE)] <- fields
    flat[c(FALSE, TRUE)] <- stored
    commands <- c(commands, list(c(list("HSET", map$name), flat)))
  }
  redis_pipeline(map, c(commands, list(list("EXEC"))))
  NULL
}

# The scripts' reading of a stored number: the value and whether it is an
# integer, or nil for any text not in the very form Corvelle writes (as
# the native reader, src/keys/stored_numbers.h, takes them): "%d" within
# R's integers, R's sprintf('%.17g') for a double ("Inf", "-Inf", never
# NaN). real_text() writes a double so.
lua_numbers <- "local function real_text(v)
  if v == math.huge then return 'Inf' elseif v == -math.huge then return '-Inf' end
  return string.format('%.17g', v)
end
local function is_whole(v) return v == math.floor(v) and v - v == 0 end
local function stored_number(now)
  local tag, body = string.sub(now, 1, 4), string.sub(now, 5)
  local v = tonumber(body)
  if not v or v ~= v then return nil end
  if tag == 'CV1i' then
    if is_whole(v) and math.abs(v) <= 2147483647 and string.format('%d', v) == body then return v, true end
  elseif tag == 'CV1d' then
    if real_text(v) == body then return v, false end
  end
  return nil
end
"

# Scripts the server runs atomically. A stored entry is never empty, so ""
# stands for "absent" where a script compares.
lua_scripts <- list(
  exists = "local r = {}
for i = 1, #ARGV do r[i] = redis.call('HEXISTS', KEYS[1], ARGV[i]) end
return r",
  set_absent = "for i = 1, #ARGV, 2 do redis.call('HSETNX', KEYS[1], ARGV[i], ARGV[i + 1]) end
return 1",
  # Stores ARGV[2] unless the field is there; returns 1 when it stored,
  # else what is there.
  get_or_set = "if redis.call('HSETNX', KEYS[1], ARGV[1], ARGV[2]) == 1 then return 1 end
return redis.call('HGET', KEYS[1], ARGV[1])",
  # Stores ARGV[3] if the field still holds ARGV[2] ("": absent); 1 if it
  # did, else 0.
  swap = "local now = redis.call('HGET', KEYS[1], ARGV[1]) or ''
if now ~= ARGV[2] then return 0 end
redis.call('HSET', KEYS[1], ARGV[1], ARGV[3])
return 1",
  # hashmap_count(): ARGV[1] is "1" when the step is an integer, ARGV[2]
  # the number of entries whose totals R made (counts with attributes),
  # ARGV[3] the one step every element adds ("" when each has a weight);
  # then each such entry as a field, the entry R read and the entry to
  # store; then per key its field, its number of elements and, with
  # weights, its weights in order. Each element is added one at a time, as
  # a local count adds them (a whole number times a whole step is exact
  # below 2^53, and added at once). A stored count is read only in the very
  # form Corvelle writes, and a total written so ("Inf", "-Inf", "-0"), as
  # R's sprintf('%.17g') and '%d' write them. Every stored count is read
  # and checked before any is written. Returns 0 when all are stored; -1
  # when an entry R read has changed since; else the positions, among the
  # keys, of those that hold no number the script can add to (and of a
  # total that is no number, which R then stores). Nothing is written
  # unless 0 is returned.
  count = paste0(lua_numbers, "local h = KEYS[1]
local whole = ARGV[1] == '1'
local step = tonumber(ARGV[3])
local first = 4 + 3 * tonumber(ARGV[2])
for i = 4, first - 1, 3 do
  if redis.call('HGET', h, ARGV[i]) ~= ARGV[i + 1] then return -1 end
end
local fields, totals, others = {}, {}, {}
local i, key = first, 0
while i <= #ARGV do
  key = key + 1
  local field, size = ARGV[i], tonumber(ARGV[i + 1])
  local weights = i + 2
  i = weights + (step and 0 or size)
  local now = redis.call('HGET', h, field)
  local v, int = 0, true
  if now then v, int = stored_number(now) end
  if v and step then
    if is_whole(v) and is_whole(step) and math.abs(v) + size * math.abs(step) < 9007199254740992 then
      v = v + size * step
    else
      for j = 1, size do v = v + step end
    end
  elseif v then
    for j = weights, weights + size - 1 do v = v + tonumber(ARGV[j]) end
  end
  if v and v == v then
    fields[key] = field
    if whole and int and v >= -2147483647 and v <= 2147483647 then
      totals[key] = string.format('CV1i%d', v)
    else
      totals[key] = 'CV1d' .. real_text(v)
    end
  else
    others[#others + 1] = key
  end
end
if #others > 0 then return others end
for i = 4, first - 1, 3 do redis.call('HSET', h, ARGV[i], ARGV[i + 2]) end
for k = 1, key do redis.call('HSET', h, fields[k], totals[k]) end
return 0"),
  # Removes a Corvelle entry and returns it; another program's field (a
  # number text Corvelle never writes among them) is returned and left.
  pop = paste0(lua_numbers, "local v = redis.call('HGET', KEYS[1], ARGV[1])
if v and (string.sub(v, 1, 4) == 'CV1v' or stored_number(v)) then redis.call('HDEL', KEYS[1], ARGV[1]) end
return v")
)
