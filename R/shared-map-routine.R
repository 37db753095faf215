# A routine's call on a shared map (an object of class corvelle_shared_map):
# the native entry hands it here, as the routine's registered name and its
# arguments in a list (the shared map first), and returns what this returns
# as the routine's result. No shared map is served in this build.
shared_map_routine <- function(routine, args) {
  signal_error("argument", sprintf("%s: shared maps are not available in this build of Corvelle", routine))
}
