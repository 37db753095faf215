# The README's figures from one run: the peers table (bench/run.R's
# operations), the vector-forms table (bench/vector-forms.R), the single-key
# figures that `make bench-quick` compares against (bench/single-key.R), and
# one PNG of both tables (bench/results/readme-figures.png), drawn from the tables
# as the README shows them.
#
# usage (from the repository's root, with the package and the peers in .lib):
#   make bench-readme           measure everything, then draw
#   Rscript bench/readme.R draw  draw the PNG from the README as it is
#   Rscript bench/readme.R smoke every step at its smallest
args <- commandArgs(trailingOnly = TRUE)
here <- if (file.exists("bench/readme.R")) "bench" else "."
readme <- file.path(dirname(normalizePath(here)), "README.md")
rscript <- file.path(R.home("bin"), "Rscript")
cores <- Sys.getenv("BENCH_CORES", "12,13,14")

step <- function(what, script, ...) {
  started <- Sys.time()
  status <- system2(rscript, c(file.path(here, script), ...))
  if (!identical(status, 0L)) stop(what, " failed")
  cat(sprintf("%s: %.1f minutes\n", what, as.numeric(Sys.time() - started, units = "mins")))
}

# smoke: every step at its smallest, to try the pipeline (its figures are
# not for the README).
smoke <- identical(args[1], "smoke")
if (!identical(args[1], "draw")) {
  started <- Sys.time()
  step("peers table", "run.R", "only=operations", paste0("cores=", cores), if (smoke) "quick")
  step("vector forms table", "vector-forms.R", "--cores", cores, if (smoke) c("--reps", "1", "--sizes", "1e4"))
  step("single-key figures", "single-key.R", paste0("cores=", cores), if (smoke) "reps=1")
  cat(sprintf("all figures: %.1f minutes\n", as.numeric(Sys.time() - started, units = "mins")))
}

# A table between the README's markers, as a matrix of cells.
readme_table <- function(marker) {
  text <- readLines(readme, encoding = "UTF-8")
  start <- grep(paste0("^<!-- ", marker), text)
  end <- grep("^<!-- end of ", text)
  end <- end[end > start][1]
  rows <- grep("^\\|", text[(start + 1L):(end - 1L)], value = TRUE)
  cells <- lapply(strsplit(sub("^\\| *", "", sub(" *\\|$", "", rows)), " *\\| *"), trimws)
  header <- cells[[1]]
  body <- do.call(rbind, cells[-(1:2)])
  colnames(body) <- header
  body
}
# "1.45x (1.43-1.92)" as median, low, high.
cell_figures <- function(cell) {
  n <- as.numeric(regmatches(cell, gregexpr("[0-9]+[.][0-9]+", cell))[[1]])
  if (length(n) < 3) rep(NA_real_, 3) else n[1:3]
}

# One panel: a row per task, a point per column with its range, on a log
# axis with 1 (as fast as the other) marked.
panel <- function(table, label_cols, title) {
  labels <- gsub("`", "", apply(table[, label_cols, drop = FALSE], 1, paste, collapse = " / "))
  series <- setdiff(colnames(table), colnames(table)[label_cols])
  figures <- lapply(series, function(s) t(vapply(table[, s], cell_figures, numeric(3))))
  all <- unlist(figures)
  range_x <- range(all[is.finite(all)], 1)
  rows <- rev(seq_along(labels))
  graphics::plot(NA, xlim = range_x, ylim = c(0.5, length(labels) + 0.5), log = "x", yaxt = "n",
                 xlab = "Corvelle's time over the other's (log scale; below 1, Corvelle is faster)", ylab = "",
                 main = title)
  graphics::axis(2, at = rows, labels = labels, las = 1, cex.axis = 0.75)
  graphics::abline(v = 1, lty = 2)
  graphics::abline(h = rows, col = "grey90")
  colours <- grDevices::hcl.colors(length(series), "Dark 3")
  offsets <- seq(-0.3, 0.3, length.out = length(series))
  for (k in seq_along(series)) {
    f <- figures[[k]]
    ok <- is.finite(f[, 1])
    graphics::segments(f[ok, 2], rows[ok] + offsets[k], f[ok, 3], rows[ok] + offsets[k], col = colours[k])
    graphics::points(f[ok, 1], rows[ok] + offsets[k], pch = 19, col = colours[k], cex = 0.8)
  }
  # Above the panel, where it hides no point.
  graphics::legend("top", legend = series, col = colours, pch = 19, cex = 0.75, horiz = TRUE,
                   bty = "n", inset = c(0, -0.05), xpd = TRUE)
}

peers <- readme_table("bench")
forms <- readme_table("vector forms")
png_file <- file.path(here, "results", "readme-figures.png")
grDevices::png(png_file, width = 1400, height = 1300, res = 110)
graphics::layout(matrix(1:2, ncol = 1), heights = c(nrow(peers), nrow(forms)) + 4)
graphics::par(mar = c(4.5, 25, 4.5, 1))
panel(peers, 1, sprintf("Against the fastest peer (%s)", sub("^operations?, ", "", colnames(peers)[1])))
graphics::par(mar = c(4.5, 25, 4.5, 1))
panel(forms, 1:2, "Against R's vector forms")
grDevices::dev.off()
cat("wrote", png_file, "\n")
