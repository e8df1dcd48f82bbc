# make demo      installs dyadscope from its tarball (vignette built) and runs
#                the census on its example study, writing the plot to census.png
# make test      set-up, then every check below, in this order
#
# The pieces, for a quicker loop (they install nothing: run `make setup` once):
# make setup     installs what building and testing need, system packages included
# make check     R CMD check of the package tarball, testthat tests included
# make cpp-test  the C++ tests of tessel under AddressSanitizer and UBSan
# make fuzz      the census fuzzer, for FUZZ_SECONDS seconds (0 replays the seeds)
# make sanitize  the testthat tests against a build under UBSan
# make valgrind  graph handles and the hostile-input table under valgrind
# make lifetime  memory of many handles, and every routine under gctorture()
# make site      the pkgdown website, built offline into WORK/site
# make site-check  the website built and its pages opened in headless
#                Chromium (installed by set-up), screenshots in WORK/site-check
#
# make demo LIB=/some/dir installs into that library instead of R's default.
# Work files (the tarball, check and build directories) go to WORK.

.PHONY: demo test setup check cpp-test fuzz sanitize valgrind lifetime tarball site site-check
# The checks share the tarball and use every core: one at a time.
.NOTPARALLEL:

LIB ?=
WORK ?= $(CURDIR)/build
FUZZ_SECONDS ?= 60
VERSION := $(shell sed -n 's/^Version: *//p' DESCRIPTION)
TARBALL := $(WORK)/r/dyadscope_$(VERSION).tar.gz
SOURCES := DESCRIPTION NAMESPACE $(shell find R src inst man vignettes tests data \
  -type f ! -name '*.o' ! -name '*.so' 2>/dev/null)

demo:
	bash scripts/setup.sh
	Rscript -e 'if (file.access(.libPaths()[1], 2) != 0) dir.create(Sys.getenv("R_LIBS_USER"), recursive = TRUE, showWarnings = FALSE)'
	$(if $(LIB),mkdir -p $(LIB))
	$(MAKE) --no-print-directory tarball
	R CMD INSTALL $(if $(LIB),-l $(LIB)) $(TARBALL)
	$(if $(LIB),R_LIBS=$(LIB)) Rscript scripts/demo.R census.png

test: setup check cpp-test fuzz sanitize valgrind lifetime site-check
	@echo "All checks passed."

setup:
	bash scripts/setup.sh --full

# R CMD check builds the tarball that the later checks install.
check:
	bash scripts/check-r.sh $(WORK)/r

tarball: $(TARBALL)

$(TARBALL): $(SOURCES)
	mkdir -p $(WORK)/r
	cd $(WORK)/r && R CMD build --no-manual $(CURDIR)

cpp-test:
	bash scripts/check-cpp.sh $(WORK)/cpp

fuzz:
	bash scripts/check-fuzz.sh $(FUZZ_SECONDS) $(WORK)/fuzz

sanitize: $(TARBALL)
	bash scripts/check-ubsan.sh $(TARBALL)

valgrind: $(TARBALL)
	bash scripts/check-valgrind.sh $(TARBALL)

lifetime: $(TARBALL)
	bash scripts/check-lifetime.sh $(TARBALL)

site:
	Rscript scripts/site.R $(WORK)/site

site-check:
	bash scripts/setup.sh --site
	bash scripts/check-site.sh $(WORK)/site-check
