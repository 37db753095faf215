# The package help page's index ("Where to find what" in ?Corvelle), against
# what the package exports: a verb added without a line there shows here.

# The topics an Rd fragment links to: \link[=topic]{text} or \link{topic}.
rd_link_targets <- function(rd) {
  if (identical(attr(rd, "Rd_tag"), "\\link")) {
    option <- attr(rd, "Rd_option")
    target <- if (is.null(option)) paste(unlist(rd), collapse = "") else sub("^=", "", as.character(option))
    return(target)
  }
  if (is.list(rd)) unlist(lapply(rd, rd_link_targets), use.names = FALSE) else character()
}

test_that("the package help page's index links every export", {
  rd <- tools::Rd_db("Corvelle")[["Corvelle-package.Rd"]]
  sections <- rd[vapply(rd, function(x) identical(attr(x, "Rd_tag"), "\\section"), logical(1))]
  titles <- vapply(sections, function(s) paste(unlist(s[[1L]]), collapse = ""), character(1))
  expect_true("Where to find what" %in% titles)
  linked <- unique(rd_link_targets(sections[[match("Where to find what", titles)]][[2L]]))
  exports <- sort(getNamespaceExports("Corvelle"))
  expect_identical(setdiff(exports, linked), character())
  # Every other link is a help topic of the package (a page such as
  # hashmap-bulk), so a renamed page shows here too.
  aliases <- unlist(lapply(tools::Rd_db("Corvelle"), function(page) {
    unlist(page[vapply(page, function(x) identical(attr(x, "Rd_tag"), "\\alias"), logical(1))])
  }), use.names = FALSE)
  expect_identical(setdiff(linked, aliases), character())
})
