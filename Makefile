# Corvelle's developer commands. Everything installs into the project-local
# library .lib, so nothing outside the work tree is changed.
#
#   make demo      install the package and run the tour shown in the README
#   make test      build, install and run the whole test suite
#   make check     R CMD check --as-cran on the built tarball, offline
#   make bench     benchmarks against the peers (installs them first)
#   make bench-rows  data-frame rows against vctrs
#   make bench-memoise  hashmap_memoise() against a hand-written memo and memoise
#   make bench-vector-forms  the bulk verbs against R's vector forms
#   make bench-quick  the hot single-key verbs against the committed figures
#   make bench-readme  every README figure from one run, and its PNG
#   make bench-growth, bench-table-floor  ten million single inserts; the
#                  standard table alone (bench/README.md lists every script)
#   make docs      NAMESPACE and man/ from the roxygen comments
#   make docs-check  fails when NAMESPACE or man/ differ from what the
#                  roxygen comments make (CI runs it)
#   make readme    the README's tour, from demo.R as it runs now
#   make stress    the randomized model test at its long size
#   make fuzz      random map states fed to R's reader, for a bounded time
#   make torture   the suite's allocation-heavy parts under gctorture(TRUE)
#   make valgrind  the suite under valgrind's memcheck
#   make sanitize  the suite against an ASan/UBSan build
#   make test-libcxx, make check-libcxx
#                  the suite and the check built with clang++ and LLVM's libc++
#   make test-current-r, make check-current-r
#                  the suite and the check on the current R release, in a
#                  chroot of Debian's unstable distribution (tools/current-r.sh)

R       ?= R
RSCRIPT ?= Rscript
# The package's library, and the one its test and check packages go to
# (the same, unless a build with other compilers keeps its own package).
LIB     ?= $(CURDIR)/.lib
DEPS_LIB ?= $(LIB)
# Where the check and the memory tools leave their logs. R CMD build puts
# the package's own build/ folder (the vignette index, build/vignette.rds)
# in the tarball, so .Rbuildignore leaves out everything in build/ but the
# files R CMD build writes there, not the folder itself.
BUILD   ?= build
PKG     := Corvelle
VERSION := $(shell sed -n 's/^Version: //p' DESCRIPTION)
TARBALL := $(PKG)_$(VERSION).tar.gz
# Packages come from the repository R is set up with (getOption("repos")).
INSTALL_MISSING := $(RSCRIPT) tools/install-missing.R $(DEPS_LIB)

export R_LIBS := $(LIB):$(DEPS_LIB)

# Compiler processes for an install: one per core, at most 8.
JOBS := $(shell n=$$(nproc 2>/dev/null || echo 2); [ $$n -gt 8 ] && n=8; echo $$n)

.PHONY: all deps install install-inspect demo readme format format-check test check bench bench-quick bench-readme bench-rows bench-memoise bench-vector-forms bench-growth bench-table-floor stress fuzz torture valgrind sanitize docs docs-check clean test-libcxx check-libcxx test-current-r check-current-r

all: test

$(LIB):
	mkdir -p $(LIB) $(DEPS_LIB)

# What the suite and the check (which builds the vignette) need, fetched
# only when missing.
TEST_PKGS := testthat waldo knitr markdown tibble data.table
# The shared maps' tests need a Redis server and redux, which builds
# against hiredis; where they cannot be had, those tests skip and say why.
deps: | $(LIB)
	$(INSTALL_MISSING) $(TEST_PKGS)
	@sh tools/install-debian.sh redis-server redis-server
	@sh tools/install-debian.sh /usr/include/hiredis/hiredis.h libhiredis-dev
	@$(INSTALL_MISSING) redux > $(LIB)/redux-install.log 2>&1 || echo "redux could not be installed (see $(LIB)/redux-install.log): the shared maps' tests will skip"

install: | $(LIB)
	MAKEFLAGS=-j$(JOBS) $(R) CMD INSTALL --preclean --no-multiarch -l $(LIB) . > $(LIB)/install.log 2>&1 || (cat $(LIB)/install.log; exit 1)
	@rm -f src/*.o src/*/*.o src/*.so

# The test-only helper package (tests/inspect), built from the package's
# sources with the same flags.
install-inspect: | $(LIB)
	MAKEFLAGS=-j$(JOBS) $(R) CMD INSTALL --preclean --no-multiarch -l $(LIB) tests/inspect > $(LIB)/inspect-install.log 2>&1 || (cat $(LIB)/inspect-install.log; exit 1)
	@rm -f tests/inspect/src/*.o tests/inspect/src/*.so

demo: install
	$(RSCRIPT) -e 'invisible(source("demo.R", echo = TRUE, keep.source = TRUE, spaced = FALSE, max.deparse.length = Inf))'

test: deps install install-inspect
	$(RSCRIPT) tools/run-tests.R $(LIB) "$(FILTER)"

# C++ sources in the style .clang-format describes; format-check changes
# nothing and fails on any difference (CI runs it where clang-format exists).
# It checks the commit subjects too: at most 72 characters for every commit
# after the base in tools/commit-subjects-base.
CXX_SOURCES = $(wildcard src/*.h src/*.cpp src/*/*.h src/*/*.cpp tests/inspect/src/*.cpp)
format:
	clang-format -i $(CXX_SOURCES)
format-check:
	@sh tools/check-commit-subjects.sh
	@if ! command -v clang-format >/dev/null 2>&1; then echo "format-check: clang-format is not installed; not checked"; exit 0; fi; \
	  bad=$$(for f in $(CXX_SOURCES); do clang-format "$$f" | cmp -s "$$f" - || echo "$$f"; done); \
	  if [ -n "$$bad" ]; then echo "not formatted (run make format):"; echo "$$bad"; exit 1; fi; \
	  echo "format-check: all C++ sources formatted"

# The README's tour, from demo.R as it runs now.
readme: install
	$(RSCRIPT) tools/readme-tour.R

# Regenerates NAMESPACE and man/ from the roxygen comments (needs roxygen2).
docs: | $(LIB)
	$(INSTALL_MISSING) roxygen2
	$(RSCRIPT) -e 'roxygen2::roxygenise(load_code = "source")'

# The same roxygen run on a copy of the sources; the work tree is left alone.
# Any difference (a changed page, a page roxygen would add or remove) fails.
docs-check: | $(LIB)
	$(INSTALL_MISSING) roxygen2
	@copy=$$(mktemp -d); trap 'rm -rf "$$copy"' EXIT; \
	  cp -R DESCRIPTION NAMESPACE R man "$$copy"/; \
	  (cd "$$copy" && $(RSCRIPT) -e 'roxygen2::roxygenise(load_code = "source")' > roxygen.log 2>&1) \
	    || { cat "$$copy"/roxygen.log; exit 1; }; \
	  if diff -ru man "$$copy"/man && diff -u NAMESPACE "$$copy"/NAMESPACE; then \
	    echo "docs-check: NAMESPACE and man/ are what the roxygen comments make"; \
	  else \
	    echo "NAMESPACE or man/ differ from the roxygen comments: run make docs and commit the result"; exit 1; \
	  fi

check: deps
	@sh tools/install-debian.sh qpdf qpdf
	@# The check reads configure and cleanup with checkbashisms (devscripts).
	@sh tools/install-debian.sh checkbashisms --no-install-recommends devscripts
	rm -rf $(BUILD) && mkdir -p $(BUILD)
	cd $(BUILD) && $(R) CMD build --no-manual $(CURDIR) > build.log 2>&1 || (cat build.log; exit 1)
	@# redux (Suggests, for the shared maps) cannot be had everywhere: Debian
	@# does not package it for the current-R chroot. There the check runs
	@# without it, as CRAN's machines without a suggested package do, and the
	@# shared maps' tests and examples skip and say so.
	cd $(BUILD) && force_suggests=true; \
	  $(RSCRIPT) -e 'quit(status = !requireNamespace("redux", quietly = TRUE))' 2>/dev/null || \
	    { force_suggests=false; echo "check: redux is not installed here, so the check runs without it"; }; \
	  _R_CHECK_FORCE_SUGGESTS_=$$force_suggests \
	  _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_CRAN_INCOMING_=false \
	  _R_CHECK_SYSTEM_CLOCK_=FALSE _R_CHECK_FUTURE_FILE_TIMESTAMPS_=false \
	  $(R) CMD check --as-cran --no-manual $(TARBALL) > check.log 2>&1; \
	  status=$$?; cat check.log; \
	  grep -q '^Status: OK' $(PKG).Rcheck/00check.log || { echo "R CMD check: status is not OK"; exit 1; }

clean:
	rm -rf build build-libcxx build-current-r $(LIB) $(CURDIR)/.lib-asan $(CURDIR)/.lib-libcxx $(CURDIR)/.lib-current-r src/*.o src/*/*.o src/*.so

BENCH_PKGS := bench fastmap collections vctrs r2r fastmatch data.table

# Installs the peers and the test-only package (the memory runs read native
# memory through it) into the project library, then writes bench/results/results.md
# and bench/results/time-per-op.png and runs the 1e7-entry scale run. The cache
# misses in results.md come from bench/cache-misses.sh, run apart (valgrind).
bench: install install-inspect
	$(INSTALL_MISSING) $(BENCH_PKGS)
	$(RSCRIPT) bench/run.R
	$(RSCRIPT) bench/scale.R | tee bench/results/scale.txt

# Data-frame rows against vctrs (bench/rows.R), written to bench/results/rows.csv.
bench-rows: install
	$(INSTALL_MISSING) vctrs
	$(RSCRIPT) bench/rows.R

# hashmap_memoise() against a hand-written memo and memoise::memoise(), and
# the cost of its bound (bench/memoise.R): bench/results/memoise.csv and .txt.
bench-memoise: install
	$(INSTALL_MISSING) memoise
	$(RSCRIPT) bench/memoise.R 5 bench/results/memoise.csv | tee bench/results/memoise.txt

# Corvelle's bulk verbs against R's vector forms (match(), %in%, unique(),
# table(), union() ..., vctrs): bench/results/vector-forms.csv and .txt, and the
# README's table. VF_ARGS passes options (--reps, --cores, --sizes).
bench-vector-forms: install
	$(INSTALL_MISSING) vctrs
	$(RSCRIPT) bench/vector-forms.R $(VF_ARGS)

# The hot single-key verbs against the figures committed in
# bench/results/single-key.csv (their ratios to the fastest peer): about a minute,
# and says which verb got slower (exit status 1 when one did). Run it
# before resolving an issue that touches R/ or src/.
bench-quick: install
	$(INSTALL_MISSING) bench fastmap collections
	$(RSCRIPT) bench/single-key.R quick

# Every figure the README shows, from one run on the code as it is: the
# peers table, the vector-forms table, the single-key figures bench-quick
# compares against, and bench/results/readme-figures.png of both tables. Takes
# about half an hour on three cores (BENCH_CORES, 12,13,14 by default).
bench-readme: install install-inspect
	$(INSTALL_MISSING) $(BENCH_PKGS)
	$(RSCRIPT) bench/readme.R

# Ten million single inserts, each key made just before it is stored, timed
# by tenth with R's collection time (bench/growth.R; GROWTH_ARGS passes N
# and its modes, keep or nomap). Minutes per run, so not part of `make
# bench`; bench/results/growth.txt holds one run per mode under a heading.
BENCH_CORE ?= 12
bench-growth: install
	taskset -c $(BENCH_CORE) $(RSCRIPT) bench/growth.R $(GROWTH_ARGS)

# The standard library's table alone, as the map uses it, no R object read:
# the floor a bulk store or lookup adds to (bench/table-floor.cpp, quoted
# in bench/results/build-phases.txt). FLOOR_N keys.
FLOOR_N ?= 1000000
FLOOR_CXX ?= c++
bench-table-floor:
	mkdir -p $(LIB)
	$(FLOOR_CXX) -O2 -std=c++17 -Isrc bench/table-floor.cpp -o $(LIB)/table-floor
	taskset -c $(BENCH_CORE) $(LIB)/table-floor $(FLOOR_N)

# The randomized model test, long: CORVELLE_MODEL_STEPS steps in all.
STRESS_STEPS ?= 200000
stress: deps install install-inspect
	CORVELLE_MODEL_STEPS=$(STRESS_STEPS) $(RSCRIPT) tools/run-tests.R $(LIB) model

# Random map states fed to R's reader for FUZZ_SECONDS (tools/fuzz-carriers.R);
# FUZZ_SEED repeats a run. `make sanitize` runs it too, shorter, on the
# ASan build.
FUZZ_SECONDS ?= 60
FUZZ_SEED ?=
fuzz: install install-inspect
	$(RSCRIPT) tools/fuzz-carriers.R $(LIB) $(FUZZ_SECONDS) $(FUZZ_SEED)

# Allocation-heavy operations under gctorture(TRUE).
torture: install
	$(RSCRIPT) tools/torture.R $(LIB)

# The suite under valgrind's memcheck. Any invalid read or write or use of
# uninitialised memory fails the run (--error-exitcode); leak records are
# kept out of the exit code and judged by tools/valgrind-leaks.sh, which
# fails only on blocks definitely or indirectly lost from Corvelle.so, since
# R itself and other packages leave reports of their own. The model test
# runs at a smaller size here: valgrind makes R about 30 times slower.
# CORVELLE_VALGRIND also starts the child processes that read crafted
# streams under memcheck (run_child(memcheck = TRUE) in
# tests/testthat/helper-child.R), so their faults fail the run too.
VALGRIND_LOG := build/valgrind.log
valgrind: deps install install-inspect
	mkdir -p build
	CORVELLE_MODEL_STEPS=800 CORVELLE_VALGRIND=1 $(R) -d "valgrind --leak-check=full --show-leak-kinds=definite,indirect --errors-for-leak-kinds=none --error-exitcode=1 --track-origins=yes --log-file=$(VALGRIND_LOG)" --vanilla --slave -f tools/run-tests.R --args $(LIB) \
	  || { grep -A20 -E "Invalid|uninitialised|Mismatched" $(VALGRIND_LOG) | head -80; exit 1; }
	@grep "ERROR SUMMARY" $(VALGRIND_LOG) | tail -1
	tools/valgrind-leaks.sh $(VALGRIND_LOG)

# The suite against an AddressSanitizer/UndefinedBehaviorSanitizer build.
# Recipe: a private Makevars named by R_MAKEVARS_USER compiles the package
# with -fsanitize=address,undefined -fno-omit-frame-pointer into its own
# library (.lib-asan); R itself is not rebuilt, so the ASan runtime must be
# loaded first through LD_PRELOAD, or loading the package fails with "ASan
# runtime does not come first". Leak detection is off (R's own allocations
# would drown it; valgrind covers leaks) and any report aborts the run.
ASAN_LIB := $(CURDIR)/.lib-asan
sanitize: deps
	mkdir -p $(ASAN_LIB) build
	printf 'CXX17 = g++ -fsanitize=address,undefined -fno-omit-frame-pointer\nCXX17FLAGS = -g -O1\nCXX = g++ -fsanitize=address,undefined -fno-omit-frame-pointer\nCC = gcc -fsanitize=address,undefined -fno-omit-frame-pointer\n' > build/Makevars-asan
	MAKEFLAGS=-j$(JOBS) R_MAKEVARS_USER=$(CURDIR)/build/Makevars-asan $(R) CMD INSTALL --preclean --no-test-load -l $(ASAN_LIB) . > build/asan-install.log 2>&1 || (cat build/asan-install.log; exit 1)
	MAKEFLAGS=-j$(JOBS) R_MAKEVARS_USER=$(CURDIR)/build/Makevars-asan $(R) CMD INSTALL --preclean --no-test-load -l $(ASAN_LIB) tests/inspect > build/asan-inspect-install.log 2>&1 || (cat build/asan-inspect-install.log; exit 1)
	@rm -f src/*.o src/*/*.o src/*.so tests/inspect/src/*.o tests/inspect/src/*.so
	LD_PRELOAD=$$(g++ -print-file-name=libasan.so):$$(g++ -print-file-name=libubsan.so) \
	  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  R_LIBS=$(ASAN_LIB):$(LIB):$(DEPS_LIB) CORVELLE_MODEL_STEPS=2000 CORVELLE_SANITIZED=1 \
	  $(RSCRIPT) tools/run-tests.R $(ASAN_LIB)
	LD_PRELOAD=$$(g++ -print-file-name=libasan.so):$$(g++ -print-file-name=libubsan.so) \
	  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  R_LIBS=$(ASAN_LIB):$(LIB):$(DEPS_LIB) $(RSCRIPT) tools/fuzz-carriers.R $(ASAN_LIB) 30 $(FUZZ_SEED)

# The same suite and check built with clang++ against LLVM's libc++ (the
# standard library of macOS and of CRAN's clang checks), through a private
# Makevars named by R_MAKEVARS_USER. The package builds into its own
# library; the test packages come from the usual one.
test-libcxx check-libcxx: export R_MAKEVARS_USER := $(CURDIR)/tools/Makevars-libcxx
test-libcxx check-libcxx:
	@sh tools/install-debian.sh --required clang++ clang libc++-dev libc++abi-dev
	$(MAKE) $(subst -libcxx,,$@) LIB=$(CURDIR)/.lib-libcxx DEPS_LIB=$(DEPS_LIB) BUILD=build-libcxx

# The current R release, in a chroot made (once) by tools/current-r.sh.
test-current-r check-current-r:
	tools/current-r.sh $(subst -current-r,,$@)
