#!/usr/bin/env Rscript
# The R package beside R's own: each case's calls timed in turn, round
# after round (alternated), every call making a fresh result that is
# dropped before the next and collected, untimed, and the medians compared. Beside each call, R's
# floor for a fresh matrix of the same size, matrix(0, n, k), which pays
# the same fresh pages.
#
#   Rscript bench/compare_r.R [BUILD_DIR] [ROUNDS]    (default: build/native, 15)
#
# Dense: design, designf and hdir against matrix(0, n, k) (the goal: within
# 1.2 times) and against model.matrix (faster on every case); block against
# as.matrix(Matrix::bdiag(...)); sparse = TRUE against
# Matrix::sparse.model.matrix(~ g + 0) (the goal: 3 times as fast); then
# the cost of a tiny call (a 3-element vector; the goal: under 5 us).
args <- commandArgs(trailingOnly = TRUE)
# R's collector sizes its next collection by the last one, so that after a
# collection some calls of a round, whichever they are, pay for a full one
# (a tenth of a second with Matrix loaded) and others do not. With room for
# the vectors (R_VSIZE) no timed call does: the script runs itself so.
if (Sys.getenv("R_VSIZE") == "") {
  script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
  status <- system2(file.path(R.home("bin"), "Rscript"), c(shQuote(script), shQuote(args)),
                    env = "R_VSIZE=3G")
  quit(status = status)
}
build <- if (length(args) >= 1L) args[1L] else "build/native"
rounds <- if (length(args) >= 2L) as.integer(args[2L]) else 15L
.libPaths(c(file.path(build, "r", "library"), .libPaths()))
suppressPackageStartupMessages({
  library(zolides)
  library(Matrix)
})

now <- function() as.double(Sys.time())

# Medians (ms) of each of `calls` (a named list of functions), each called
# once a round, in turn.
alternated <- function(calls, rounds) {
  for (f in calls) invisible(f()) # once, unmeasured
  times <- matrix(NA_real_, rounds, length(calls), dimnames = list(NULL, names(calls)))
  for (r in seq_len(rounds)) {
    for (j in seq_along(calls)) {
      invisible(gc()) # the last result's memory given back: each call starts alike
      started <- now()
      invisible(calls[[j]]())
      times[r, j] <- (now() - started) * 1000
    }
  }
  apply(times, 2L, median)
}

rows <- list()
report <- function(case, ours, floor, peer, peer_name, goal = NA) {
  rows[[length(rows) + 1L]] <<- data.frame(
    case = case, zolides = ours, `matrix(0)` = floor, `x floor` = ours / floor,
    peer = peer_name, `peer ms` = peer, `x faster` = peer / ours, goal = goal,
    check.names = FALSE)
}

set.seed(38)
n <- 1e6
g <- factor(sample(sprintf("g%02d", 1:16), n, TRUE))
x <- as.double(g) * 1.5 - 7
s <- as.character(g)

t <- alternated(list(z = function() design(g), f = function() matrix(0, n, 16),
                     p = function() model.matrix(~ g + 0)), rounds)
report("design, a factor of 1e6 rows and 16 levels", t[["z"]], t[["f"]], t[["p"]],
       "model.matrix(~ g + 0)", "1.2 x floor")
t <- alternated(list(z = function() design(x), f = function() matrix(0, n, 16),
                     p = function() model.matrix(~ g + 0)), rounds)
report("design, the same levels as doubles", t[["z"]], t[["f"]], t[["p"]],
       "model.matrix(~ g + 0)", "1.2 x floor")
t <- alternated(list(z = function() design(s), f = function() matrix(0, n, 16),
                     p = function() model.matrix(~ s + 0)), rounds)
report("design, the same levels as text", t[["z"]], t[["f"]], t[["p"]],
       "model.matrix(~ s + 0)", "1.2 x floor")
t <- alternated(list(z = function() designf(g), f = function() matrix(0, n, 15),
                     p = function() model.matrix(~ g, contrasts.arg = list(g = "contr.sum"))),
                rounds)
report("designf, the factor", t[["z"]], t[["f"]], t[["p"]], "model.matrix, contr.sum",
       "1.2 x floor")

a <- factor(sample(sprintf("a%02d", 1:40), 1e4, TRUE))
b <- factor(sample(sprintf("b%02d", 1:40), 1e4, TRUE))
A <- design(a)
B <- design(b)
t <- alternated(list(z = function() hdir(A, B), f = function() matrix(0, 1e4, 1600),
                     p = function() model.matrix(~ a:b + 0),
                     w = function() hdir(design(a), design(b))), rounds)
report("hdir 1e4 x 40 x 40 (128 MB)", t[["z"]], t[["f"]], t[["p"]], "model.matrix(~ a:b + 0)",
       "1.2 x floor")
report("hdir(design(a), design(b)), the designs too", t[["w"]], t[["f"]], t[["p"]],
       "model.matrix(~ a:b + 0)")
G <- design(g)
t <- alternated(list(z = function() hdir(x, G), f = function() matrix(0, n, 16),
                     p = function() model.matrix(~ x:g + 0)), rounds)
report("hdir 1e6 x 1 x 16", t[["z"]], t[["f"]], t[["p"]], "model.matrix(~ x:g + 0)",
       "1.2 x floor")
t <- alternated(list(z = function() hdir(G, x), f = function() matrix(0, n, 16),
                     p = function() model.matrix(~ g:x + 0)), rounds)
report("hdir 1e6 x 16 x 1", t[["z"]], t[["f"]], t[["p"]], "model.matrix(~ g:x + 0)",
       "1.2 x floor")

blocks <- replicate(15, matrix(runif(300 * 300), 300), simplify = FALSE)
t <- alternated(list(z = function() do.call(block, blocks), f = function() matrix(0, 4500, 4500),
                     p = function() as.matrix(bdiag(blocks))), rounds)
report("block of 15 300 x 300 (162 MB)", t[["z"]], t[["f"]], t[["p"]],
       "as.matrix(Matrix::bdiag(...))", "faster than the peer")

t <- alternated(list(z = function() design(g, sparse = TRUE),
                     p = function() sparse.model.matrix(~ g + 0)), rounds)
report("design(sparse = TRUE), 1e6 rows, 16 levels", t[["z"]], NA, t[["p"]],
       "sparse.model.matrix(~ g + 0)", "3 x faster")
h <- factor(sample(sprintf("h%05d", 1:10000), n, TRUE))
t <- alternated(list(z = function() design(h, sparse = TRUE),
                     p = function() sparse.model.matrix(~ h + 0)), rounds)
report("design(sparse = TRUE), 1e6 rows, 1e4 levels", t[["z"]], NA, t[["p"]],
       "sparse.model.matrix(~ h + 0)", "3 x faster")
hx <- as.double(h)
t <- alternated(list(z = function() design(hx, sparse = TRUE),
                     p = function() sparse.model.matrix(~ h + 0)), rounds)
report("the same levels as doubles, sparse", t[["z"]], NA, t[["p"]],
       "sparse.model.matrix(~ h + 0)", "3 x faster")

options(width = 200)
table <- do.call(rbind, rows)
cat(sprintf("Medians of %d alternated rounds (ms)\n\n", rounds))
print(format(table, digits = 3), row.names = FALSE)

# A tiny call: the median over rounds of loops of calls.
tiny <- c(1, 2, 3)
calls <- 20000L
per_call <- function(f) {
  loop <- function() for (i in seq_len(calls)) f()
  loop()
  median(vapply(1:7, function(r) {
    started <- now()
    loop()
    (now() - started) / calls * 1e6
  }, 0))
}
cat("\nA tiny call (us), a 3-element vector; goal: under 5\n")
for (case in list(list("design(x)", function() design(tiny)),
                  list("designf(x)", function() designf(tiny)),
                  list("design(x, sparse = TRUE)", function() design(tiny, sparse = TRUE)),
                  list("hdir(x, x)", function() hdir(tiny, tiny)),
                  list("block(x)", function() block(tiny)),
                  list("model.matrix(~ f + 0), f a 3-element factor", {
                    f <- factor(tiny)
                    function() model.matrix(~ f + 0)
                  }),
                  list("matrix(0, 3, 3)", function() matrix(0, 3, 3)),
                  list("for comparison: x + x", function() tiny + tiny)))
  cat(sprintf("  %-48s %7.2f\n", case[[1L]], per_call(case[[2L]])))
