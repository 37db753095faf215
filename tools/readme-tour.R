# Replaces the tour in README.md with demo.R as it runs now: code, then its
# output as #> lines. usage: Rscript tools/readme-tour.R
echoed <- utils::capture.output(
  source("demo.R", echo = TRUE, keep.source = TRUE, spaced = FALSE, max.deparse.length = Inf)
)
lines <- character()
for (line in echoed) {
  if (startsWith(line, "> ") || line == ">") {
    code <- substring(line, 3L)
    if (!startsWith(code, "# The tour of Corvelle")) lines <- c(lines, code)
  } else if (startsWith(line, "+ ")) {
    lines <- c(lines, substring(line, 3L))
  } else {
    lines <- c(lines, if (nzchar(line)) paste("#>", line) else "#>")
  }
}
readme <- readLines("README.md")
start <- grep("^<!-- tour:", readme)
end <- grep("^<!-- end of tour -->", readme)
stopifnot(length(start) == 1L, length(end) == 1L, start < end)
writeLines(c(readme[seq_len(start)], "```r", lines, "```", readme[end:length(readme)]), "README.md")
