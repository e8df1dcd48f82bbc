# make demo   installs dyadscope and runs it on a small example study
# make test   runs every test (R CMD check, C++ tests under sanitizers, valgrind)

.PHONY: demo test

demo:
	bash scripts/setup.sh
	Rscript -e 'if (file.access(.libPaths()[1], 2) != 0) dir.create(Sys.getenv("R_LIBS_USER"), recursive = TRUE, showWarnings = FALSE)'
	R CMD INSTALL --preclean --clean .
	Rscript scripts/demo.R

test:
	bash scripts/test-all.sh
