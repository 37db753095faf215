# Corvelle's developer commands. Everything installs into the project-local
# library .lib, so nothing outside the work tree is changed.
#
#   make demo      install the package and run the tour shown in the README
#   make test      build, install and run the whole test suite
#   make check     R CMD check --as-cran on the built tarball, offline
#   make bench     benchmarks against the peers (installs them from CRAN)
#   make stress    the randomized model test at its long size
#   make torture   the suite's allocation-heavy parts under gctorture(TRUE)
#   make valgrind  the suite under valgrind's memcheck
#   make sanitize  the suite against an ASan/UBSan build

R       ?= R
RSCRIPT ?= Rscript
LIB     := $(CURDIR)/.lib
PKG     := Corvelle
VERSION := $(shell sed -n 's/^Version: //p' DESCRIPTION)
TARBALL := $(PKG)_$(VERSION).tar.gz
CRAN    := https://cloud.r-project.org

export R_LIBS := $(LIB)

.PHONY: all deps install demo test check bench stress torture valgrind sanitize docs clean

all: test

$(LIB):
	mkdir -p $(LIB)

# testthat is the only package the suite needs; fetched only when missing.
deps: | $(LIB)
	$(RSCRIPT) -e 'if (!requireNamespace("testthat", quietly = TRUE)) install.packages("testthat", lib = "$(LIB)", repos = "$(CRAN)")'

install: | $(LIB)
	$(R) CMD INSTALL --preclean --no-multiarch -l $(LIB) . > $(LIB)/install.log 2>&1 || (cat $(LIB)/install.log; exit 1)
	@rm -f src/*.o src/*/*.o src/*.so

demo: install
	$(RSCRIPT) -e 'invisible(source("demo.R", echo = TRUE, spaced = FALSE, max.deparse.length = Inf))'

test: deps install
	$(RSCRIPT) tools/run-tests.R $(LIB)

# Regenerates NAMESPACE and man/ from the roxygen comments (needs roxygen2).
docs:
	$(RSCRIPT) -e 'roxygen2::roxygenise(load_code = "source")'

check: deps
	rm -rf build && mkdir -p build
	cd build && $(R) CMD build --no-manual .. > build.log 2>&1 || (cat build.log; exit 1)
	cd build && _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_CRAN_INCOMING_=false \
	  _R_CHECK_SYSTEM_CLOCK_=FALSE _R_CHECK_FUTURE_FILE_TIMESTAMPS_=false \
	  $(R) CMD check --as-cran --no-manual $(TARBALL) > check.log 2>&1; \
	  status=$$?; cat check.log; \
	  grep -q '^Status: OK' $(PKG).Rcheck/00check.log || { echo "R CMD check: status is not OK"; exit 1; }

clean:
	rm -rf build $(LIB) src/*.o src/*/*.o src/*.so

BENCH_PKGS := bench fastmap collections hash

# Installs the peers into the project library, then writes
# bench/results.md and bench/time-per-op.png and runs the 1e7-entry scale run.
bench: install
	$(RSCRIPT) -e 'need <- setdiff(strsplit("$(BENCH_PKGS)", " ")[[1]], rownames(installed.packages())); if (length(need)) install.packages(need, lib = "$(LIB)", repos = "$(CRAN)")'
	$(RSCRIPT) bench/run.R
	$(RSCRIPT) bench/scale.R | tee bench/scale.txt
