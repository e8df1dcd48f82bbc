# make demo   installs dyadscope and runs the census on its example study,
#             writing the plot to census.png
# make test   runs every test (R CMD check, C++ tests under sanitizers, valgrind)
#
# make demo LIB=/some/dir installs into that library instead of R's default.

.PHONY: demo test

LIB ?=

demo:
	bash scripts/setup.sh
	Rscript -e 'if (file.access(.libPaths()[1], 2) != 0) dir.create(Sys.getenv("R_LIBS_USER"), recursive = TRUE, showWarnings = FALSE)'
	$(if $(LIB),mkdir -p $(LIB))
	R CMD INSTALL --preclean --clean $(if $(LIB),-l $(LIB)) .
	$(if $(LIB),R_LIBS=$(LIB)) Rscript scripts/demo.R census.png

test:
	bash scripts/test-all.sh
