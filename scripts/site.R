# Builds the package's website with pkgdown, offline, into a directory.
# Usage: Rscript scripts/site.R <dest_dir>
# A topic that no group of _pkgdown.yml selects is listed under "Other
# functions" and named here, rather than failing the build.
args <- commandArgs(trailingOnly = TRUE)
dest <- if (length(args) > 0) args[1] else "build/site"
options(pkgdown.internet = FALSE)

pkg <- pkgdown::as_pkgdown(".", override = list(destination = dest))
reference <- pkg$meta$reference
topics <- pkg$topics
listed <- unique(unlist(lapply(reference, function(section) {
  contents <- unlist(section$contents)
  if (is.null(contents)) integer() else pkgdown:::select_topics(contents, topics)
})))
unlisted <- setdiff(which(!topics$internal), listed)
if (length(unlisted) > 0) {
  message("site: topics in no group of _pkgdown.yml, listed under \"Other functions\": ",
          paste(topics$name[unlisted], collapse = ", "))
  reference <- c(reference, list(list(title = "Other functions",
                                      contents = topics$name[unlisted])))
}

# The groups go into the read configuration itself: an override would be
# merged with the file's list of groups, not put in its place.
pkg$meta$reference <- reference
pkgdown::build_site(pkg, preview = FALSE, new_process = FALSE, install = TRUE)
