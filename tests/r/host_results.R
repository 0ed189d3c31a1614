# The R side of same_results.py: reads the columns it wrote into WORK, calls
# the R package on each case of WORK/cases and writes each result (its
# dimensions, then its doubles by columns).
#   Rscript host_results.R WORK
library(zolides)
work <- commandArgs(trailingOnly = TRUE)[1L]
path <- function(name) file.path(work, name)
int32s <- function(name) {
  readBin(path(name), "integer", n = file.size(path(name)) / 4L, size = 4L, endian = "little")
}

text <- readLines(path("text.txt"), encoding = "UTF-8")
text[int32s("text.na") == 1L] <- NA
matrix_of <- function(name) {
  dim <- int32s(paste0(name, ".dim"))
  values <- readBin(path(paste0(name, ".f64")), "double", n = prod(dim), size = 8L,
                    endian = "little")
  matrix(values, dim[1L], dim[2L])
}
values <- list(
  doubles = readBin(path("doubles.f64"), "double", n = file.size(path("doubles.f64")) / 8L,
                    size = 8L, endian = "little"),
  ints = int32s("ints.i32"),
  logicals = as.logical(int32s("logicals.lgl")),
  text = text,
  factor = factor(readLines(path("factor.levels"), encoding = "UTF-8")[int32s("factor.codes")],
                  levels = readLines(path("factor.levels"), encoding = "UTF-8")))
for (name in c("ma", "mb", "mc", "md")) values[[name]] <- matrix_of(name)

cases <- strsplit(readLines(path("cases")), " ")
for (k in seq_along(cases)) {
  case <- cases[[k]]
  result <- do.call(case[1L], unname(values[case[-1L]]))
  writeBin(dim(result), path(paste0(k - 1L, ".dim")), size = 4L, endian = "little")
  writeBin(as.double(result), path(paste0(k - 1L, ".f64")), size = 8L, endian = "little")
}
