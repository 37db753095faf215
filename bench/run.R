# Benchmarks of Corvelle against its peers. Every measurement runs in a
# fresh R process (a peer that fills R's symbol table slows every later
# garbage collection in its process); contenders and sizes run in random
# order, repetitions interleaved; probes are fresh objects equal to the
# stored keys, in random order. The report gives, for each operation, the
# median over repetitions of Corvelle's time divided by the fastest peer's
# in the same repetition, with the range of those ratios.
#
# usage: Rscript bench/run.R [quick] [only=SECTIONS]
#   SECTIONS, comma-separated, from: operations, limits, tasks, persistence,
#   memory, small, wrappers, sets (all by default); a section not run is read back
#   from its file, so `only=report` rewrites the report alone.
#   Writes bench/results/*.csv, bench/results/results.md, bench/results/time-per-op.png and the
#   table in README.md.
args <- commandArgs(trailingOnly = TRUE)
quick <- "quick" %in% args
only <- sub("^only=", "", grep("^only=", args, value = TRUE))
sections <- if (length(only)) strsplit(only, ",")[[1]] else c("operations", "limits", "tasks", "persistence", "memory", "small", "wrappers", "sets")
read_back <- function(name) utils::read.csv(file.path(here, "results", paste0(name, ".csv")), stringsAsFactors = FALSE)
here <- if (file.exists("bench/contenders.R")) "bench" else "."
source(file.path(here, "contenders.R"))
source(file.path(here, "report.R"))

# The machine and the builds the figures come from, and its load while they
# were taken (the machine may be shared): written beside the results.
load_seen <- numeric()
note_load <- function() {
  if (file.exists("/proc/loadavg")) {
    load_seen <<- c(load_seen, as.numeric(strsplit(readLines("/proc/loadavg"), " ")[[1]][1]))
  }
}
first_line <- function(cmd, args) {
  out <- tryCatch(suppressWarnings(system2(cmd, args, stdout = TRUE, stderr = TRUE)), error = function(e) "")
  if (length(out)) trimws(out[[1]]) else ""
}
machine_facts <- function() {
  cpu <- if (file.exists("/proc/cpuinfo")) grep("^model name", readLines("/proc/cpuinfo"), value = TRUE) else character()
  r <- file.path(R.home("bin"), "R")
  cxx <- first_line(r, c("CMD", "config", "CXX17"))
  makevars <- readLines(file.path(dirname(normalizePath(here)), "src", "Makevars"))
  user_makevars <- Sys.getenv("R_MAKEVARS_USER", file.path(Sys.getenv("HOME"), ".R", "Makevars"))
  version_of <- function(p) if (requireNamespace(p, quietly = TRUE)) as.character(utils::packageVersion(p)) else "not installed"
  peers <- c("Corvelle", "fastmap", "collections", "r2r", "vctrs", "bench")
  c(sprintf("- CPU: %s (%d logical cores)", if (length(cpu)) sub("^model name\\s*:\\s*", "", cpu[[1]]) else "unknown",
            parallel::detectCores()),
    sprintf("- R: %s; packages: %s", R.version.string,
            paste(sprintf("%s %s", peers, vapply(peers, version_of, "")), collapse = ", ")),
    sprintf("- compiler: `%s` (%s), flags `%s`", cxx, first_line(strsplit(cxx, " ")[[1]][1], "--version"),
            first_line(r, c("CMD", "config", "CXX17FLAGS"))),
    sprintf("- the package's src/Makevars: `%s`", paste(trimws(grep("^PKG_|^CXX_STD", makevars, value = TRUE)), collapse = "`, `")),
    sprintf("- user Makevars: %s", if (file.exists(user_makevars)) paste0("`", paste(readLines(user_makevars), collapse = "; "), "`") else "none"))
}

sizes <- if (quick) c(1e3, 1e4) else c(1e3, 1e5, 1e6)
repetitions <- if (quick) 2L else 5L
available <- Filter(function(x) {
  package <- switch(x$name, fastmap = "fastmap", "collections::dict" = "collections", NA)
  is.na(package) || requireNamespace(package, quietly = TRUE)
}, contenders)

rscript <- file.path(R.home("bin"), "Rscript")
# Every child process sees this process's libraries, the project's first.
r_libs <- paste0("R_LIBS=", paste(.libPaths(), collapse = ":"))
# The cores the operations' processes are pinned to, one process per core
# at a time (cores=12,13,14 by default; the machine is shared).
pin_cores <- as.integer(strsplit(sub("^cores=", "", c(grep("^cores=", args, value = TRUE), "cores=12,13,14")[1]), ",")[[1]])
pin_cores <- pin_cores[pin_cores < parallel::detectCores()]
if (!length(pin_cores)) pin_cores <- 0L
run_job <- function(name, kind, n, seed, core) {
  out <- system2("taskset", c("-c", core, rscript, "--vanilla", shQuote(file.path(here, "measure.R")), shQuote(here),
                              shQuote(name), shQuote(kind), format(n, scientific = FALSE), seed),
                 stdout = TRUE, stderr = FALSE, env = r_libs)
  if (!length(out) || !is.null(attr(out, "status"))) {
    warning(sprintf("%s, %s, n = %g failed", name, kind, n))
    return(NULL)
  }
  rows <- utils::read.csv(text = out, header = FALSE, col.names = c("op", "ns"))
  cbind(contender = name, kind = kind, n = n, rows)
}

jobs <- expand.grid(contender = vapply(available, `[[`, "", "name"), kind = all_kinds, n = sizes,
                    stringsAsFactors = FALSE)
jobs <- jobs[mapply(function(who, kind) kind %in% Filter(function(x) x$name == who, available)[[1]]$kinds,
                    jobs$contender, jobs$kind), ]
# A million keys of every kind would take hours to make and probe in R
# itself: the largest size runs for strings, integers and pairs of doubles.
jobs <- jobs[!(jobs$n > 1e5 & !jobs$kind %in% c("string", "integer", "double pair")), ]
# Jobs run a few at a time on this many-core machine, each in its own
# process, in a random order per repetition.
workers <- length(pin_cores)
results <- list()
started <- Sys.time()
if ("operations" %in% sections) note_load()
for (rep in if ("operations" %in% sections) seq_len(repetitions) else integer()) {
  order <- sample.int(nrow(jobs))
  # Prescheduled: the k-th job goes to worker k mod workers, which runs its
  # jobs one after another on its own core.
  done <- parallel::mclapply(seq_along(order), function(k) {
    job <- jobs[order[k], ]
    got <- run_job(job$contender, job$kind, job$n, seed = rep, core = pin_cores[(k - 1L) %% workers + 1L])
    if (!is.null(got)) cbind(rep = rep, got)
  }, mc.cores = workers, mc.preschedule = TRUE)
  results <- c(results, Filter(Negate(is.null), done))
  note_load()
  cat(sprintf("repetition %d of %d done after %.0f s\n", rep, repetitions,
              as.numeric(Sys.time() - started, units = "secs")))
}
if ("operations" %in% sections) {
  timings <- do.call(rbind, results)
  utils::write.csv(timings, file.path(here, "results", "timings.csv"), row.names = FALSE)
} else {
  timings <- read_back("timings")
}

# The bulk verbs against the vector limit (see limits.R): each contender,
# kind, size and repetition in a fresh process, one at a time, in a random
# order per repetition.
limit_sizes <- if (quick) c(1e3, 1e4) else c(1e5, 1e6)
# fastmatch's and data.table's contenders take atomic vectors only.
limit_who <- c("Corvelle", "limit", "environment", "scalars",
               if (requireNamespace("fastmatch", quietly = TRUE)) c("fmatch first", "fmatch repeated"),
               if (requireNamespace("data.table", quietly = TRUE)) "data.table")
limit_jobs <- expand.grid(contender = limit_who, kind = all_kinds, n = limit_sizes, stringsAsFactors = FALSE)
limit_jobs <- limit_jobs[limit_jobs$contender != "environment" | limit_jobs$kind == "string", ]
limit_jobs <- limit_jobs[!limit_jobs$contender %in% c("fmatch first", "fmatch repeated", "data.table", "scalars") |
                           limit_jobs$kind %in% limit_atomic_kinds, ]
limit_jobs <- limit_jobs[!(limit_jobs$n > 1e5 & !limit_jobs$kind %in% c("string", "integer", "double", "double pair")), ]
limit_rows <- list()
for (rep in if ("limits" %in% sections) seq_len(repetitions) else integer()) {
  for (j in sample.int(nrow(limit_jobs))) {
    job <- limit_jobs[j, ]
    out <- system2(rscript, c("--vanilla", shQuote(file.path(here, "limits.R")), shQuote(here), shQuote(job$contender),
                              shQuote(job$kind), format(job$n, scientific = FALSE), rep),
                   stdout = TRUE, stderr = FALSE, env = r_libs)
    if (!length(out) || !is.null(attr(out, "status"))) next
    rows <- utils::read.csv(text = out, header = FALSE, col.names = c("op", "ns"))
    note_load()
    limit_rows[[length(limit_rows) + 1L]] <- cbind(rep = rep, contender = job$contender, kind = job$kind, n = job$n, rows)
  }
}
if ("limits" %in% sections) {
  limits <- do.call(rbind, limit_rows)
  utils::write.csv(limits, file.path(here, "results", "limits.csv"), row.names = FALSE)
} else {
  limits <- if (file.exists(file.path(here, "results", "limits.csv"))) read_back("limits") else NULL
}

# The five everyday tasks, each contender in a fresh process.
task_list <- utils::read.delim(text = system2(rscript, c("--vanilla", shQuote(file.path(here, "tasks.R")), "list", "x", "1"),
                                              stdout = TRUE, env = r_libs),
                               header = FALSE, col.names = c("task", "contender"))
task_list <- task_list[task_list$contender %in% vapply(available, `[[`, "", "name"), ]
task_rows <- list()
for (rep in if ("tasks" %in% sections) seq_len(repetitions) else integer()) {
  for (j in sample.int(nrow(task_list))) {
    out <- system2(rscript, c("--vanilla", shQuote(file.path(here, "tasks.R")), shQuote(task_list$task[j]),
                              shQuote(task_list$contender[j]), rep),
                   stdout = TRUE, env = r_libs)
    # "task,contender,ns", where a task's name may itself hold commas.
    line <- utils::tail(out, 1L)
    rest <- sub(",[^,]*$", "", line)
    row <- data.frame(task = sub(",[^,]*$", "", rest), contender = sub(".*,", "", rest),
                      ns = as.numeric(sub(".*,", "", line)))
    note_load()
    task_rows[[length(task_rows) + 1L]] <- cbind(rep = rep, row)
  }
}
if ("tasks" %in% sections) {
  tasks <- do.call(rbind, task_rows)
  utils::write.csv(tasks, file.path(here, "results", "tasks.csv"), row.names = FALSE)
} else {
  tasks <- read_back("tasks")
}

# Saving and restoring a map against saving and rebuilding its listing.
persist_n <- if (quick) 1e4 else 1e6
persist_rows <- list()
for (rep in if ("persistence" %in% sections) seq_len(repetitions) else integer()) {
  out <- system2(rscript, c("--vanilla", shQuote(file.path(here, "persist.R")), format(persist_n, scientific = FALSE), rep),
                 stdout = TRUE, env = r_libs)
  persist_rows[[length(persist_rows) + 1L]] <- cbind(rep = rep, utils::read.csv(text = out, header = FALSE,
                                                                               col.names = c("route", "step", "value")))
}
if ("persistence" %in% sections) {
  persistence <- do.call(rbind, persist_rows)
  persistence$n <- persist_n
  utils::write.csv(persistence, file.path(here, "results", "persistence.csv"), row.names = FALSE)
} else {
  persistence <- read_back("persistence")
}

# Memory per entry, each in a fresh process: R heap and native memory (read
# by the test-only package, which `make bench` installs), and resident memory.
memory_n <- if (quick) 1e4 else 1e6
memory <- list()
for (from in if ("memory" %in% sections) c("character vector", "list") else character()) {
  for (who in available) {
    if (!"string" %in% who$kinds || who$name == "Corvelle [[") next
    out <- system2(rscript, c("--vanilla", shQuote(file.path(here, "memory.R")), shQuote(here),
                              shQuote(who$name), shQuote(from), memory_n),
                   stdout = TRUE, env = r_libs)
    note_load()
    figures <- as.numeric(strsplit(utils::tail(out, 1L), ",")[[1]])
    memory[[length(memory) + 1L]] <- data.frame(contender = who$name, from = from,
                                                bytes_per_entry = figures[1], resident_per_entry = figures[2])
  }
}
if ("memory" %in% sections) {
  memory <- do.call(rbind, memory)
  memory$n <- memory_n
  utils::write.csv(memory, file.path(here, "results", "memory.csv"), row.names = FALSE)
} else {
  memory <- read_back("memory")
}

# Small maps: resident bytes per map of 1, 10 and 100 entries, many maps
# kept alive, each figure from a fresh process (bench/small-maps.R).
small_maps <- NULL
if ("small" %in% sections) {
  small_who <- c("Corvelle", "environment", if (requireNamespace("fastmap", quietly = TRUE)) "fastmap")
  small_jobs <- expand.grid(contender = small_who, entries = c(1, 10, 100), stringsAsFactors = FALSE)
  small_rows <- list()
  for (j in sample.int(nrow(small_jobs))) {
    job <- small_jobs[j, ]
    out <- system2(rscript, c("--vanilla", shQuote(file.path(here, "small-maps.R")), "size", job$contender,
                              job$entries, if (quick) 2000 else 20000),
                   stdout = TRUE, stderr = FALSE, env = r_libs)
    note_load()
    figures <- as.numeric(strsplit(utils::tail(out, 1L), ",")[[1]])
    small_rows[[length(small_rows) + 1L]] <- data.frame(contender = job$contender, entries = job$entries,
      resident_per_map = figures[1], heap_per_map = figures[2], native_per_map = figures[3])
  }
  small_maps <- do.call(rbind, small_rows)
  small_maps <- small_maps[order(small_maps$entries, match(small_maps$contender, small_who)), ]
  utils::write.csv(small_maps, file.path(here, "results", "small-maps.csv"), row.names = FALSE)
} else if (file.exists(file.path(here, "results", "small-maps.csv"))) {
  small_maps <- read_back("small-maps")
}

if ("wrappers" %in% sections) {
  writeLines(system2(rscript, c("--vanilla", shQuote(file.path(here, "wrappers.R"))), stdout = TRUE,
                     env = r_libs),
             file.path(here, "results", "wrappers.txt"))
}
# Set membership against r2r's sets and base R's %in%, and sorted listing
# against fastmap's, each in a fresh process, jobs in random order per
# repetition.
set_sizes <- if (quick) c(1e3, 1e4) else c(1e4, 1e5, 1e6)
set_jobs <- rbind(
  expand.grid(contender = c("Corvelle hashset_mhas", "Corvelle hashmap_mhas", "r2r hashset", "base %in%"),
              kind = c("string", "integer", "double pair"), n = set_sizes, stringsAsFactors = FALSE),
  expand.grid(contender = c("Corvelle listing", "fastmap listing"), kind = "string", n = set_sizes,
              stringsAsFactors = FALSE)
)
# base %in% takes atomic vectors only; r2r tests one key per call, which
# at a million keys takes minutes.
set_jobs <- set_jobs[!(set_jobs$contender == "base %in%" & set_jobs$kind == "double pair"), ]
set_jobs <- set_jobs[!(set_jobs$contender == "r2r hashset" & set_jobs$n > 1e5), ]
if (!requireNamespace("r2r", quietly = TRUE)) set_jobs <- set_jobs[set_jobs$contender != "r2r hashset", ]
if (!requireNamespace("fastmap", quietly = TRUE)) set_jobs <- set_jobs[set_jobs$contender != "fastmap listing", ]
set_rows <- list()
for (rep in if ("sets" %in% sections) seq_len(repetitions) else integer()) {
  for (j in sample.int(nrow(set_jobs))) {
    job <- set_jobs[j, ]
    out <- system2(rscript, c("--vanilla", shQuote(file.path(here, "sets.R")), shQuote(here), shQuote(job$contender),
                              shQuote(job$kind), format(job$n, scientific = FALSE), rep),
                   stdout = TRUE, stderr = FALSE, env = r_libs)
    if (!length(out) || !is.null(attr(out, "status"))) {
      warning(sprintf("%s, %s, n = %g failed", job$contender, job$kind, job$n))
      next
    }
    note_load()
    set_rows[[length(set_rows) + 1L]] <- cbind(rep = rep, utils::read.csv(text = out, header = FALSE,
      col.names = c("contender", "kind", "n", "op", "ns"), stringsAsFactors = FALSE))
  }
}
if ("sets" %in% sections) {
  sets <- do.call(rbind, set_rows)
  utils::write.csv(sets, file.path(here, "results", "sets.csv"), row.names = FALSE)
} else {
  sets <- if (file.exists(file.path(here, "results", "sets.csv"))) read_back("sets")
}

facts_file <- file.path(here, "machine.md")
if (length(load_seen)) {
  writeLines(c(machine_facts(),
               sprintf("- load average (1 minute) during the run, %d samples: median %.1f, range %.1f-%.1f; the run took %.0f minutes",
                       length(load_seen), stats::median(load_seen), min(load_seen), max(load_seen),
                       as.numeric(Sys.time() - started, units = "mins"))),
             facts_file)
}
write_report(timings, memory, here, tasks, persistence, readme = if (file.exists("README.md")) "README.md",
             limits = limits, sets = sets, facts = if (file.exists(facts_file)) readLines(facts_file),
             small_maps = small_maps)
cat("wrote", file.path(here, "results", "results.md"), "\n")
