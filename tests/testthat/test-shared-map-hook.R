# A routine given a shared map (class corvelle_shared_map) as its first
# argument hands the call to shared_map_routine() in the namespace.

# Runs `code` with shared_map_routine() replaced by `f`.
with_shared_map_routine <- function(f, code) {
  ns <- asNamespace("Corvelle")
  old <- get("shared_map_routine", envir = ns)
  unlockBinding("shared_map_routine", ns)
  assign("shared_map_routine", f, envir = ns)
  on.exit({
    assign("shared_map_routine", old, envir = ns)
    lockBinding("shared_map_routine", ns)
  })
  force(code)
}

fake_shared_map <- function() structure(list(id = "fake"), class = "corvelle_shared_map")

test_that("every routine hands a shared map's call over, with its name and arguments", {
  registered <- getDLLRegisteredRoutines("Corvelle")$.Call
  shared <- fake_shared_map()
  with_shared_map_routine(function(routine, args) list(routine = routine, args = args), {
    for (name in setdiff(names(registered), "C_hashmap_init")) {
      arity <- registered[[name]]$numParameters
      args <- c(list(shared), as.list(seq_len(arity - 1L)))
      got <- do.call(call_native, c(list(name), args))
      expect_identical(got, list(routine = name, args = args), info = name)
    }
    # Through a verb, whose R side passes the object on.
    expect_identical(hashmap_get(shared, "k")$args, list(shared, "k"))
  })
})

test_that("the handler's errors reach the caller and leave local maps usable", {
  m <- hashmap(list("a"), list(1))
  with_shared_map_routine(function(routine, args) hashmap_get(m, "a") + stop("server down"), {
    expect_error(call_native("C_hashmap_get", fake_shared_map(), "a"), "server down")
  })
  hashmap_set(m, "b", 2)
  expect_identical(hashmap_get(m, "b"), 2)
  # Only the class opens the hand-over: other objects are still refused.
  expect_error(call_native("C_hashmap_get", structure(list(), class = "other"), "a"),
               "`m` must be a hashmap, not a list", class = "corvelle_error_argument")
  expect_error(call_native("C_hashmap_get", fake_shared_map(), "a"), "not made by redis_hashmap",
               class = "corvelle_error_argument")
})
