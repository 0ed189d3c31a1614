# sparse = TRUE: a dgCMatrix of the Matrix package with the levels, the
# names and the values of the dense result, against sparse.model.matrix.

# The same sparse matrix: the same stored values, bit for bit, where the
# same rows of the same columns.
expect_same_sparse <- function(object, expected) {
  expect_s4_class(object, "dgCMatrix")
  expect_true(validObject(object))
  expect_identical(object@Dim, expected@Dim)
  expect_identical(object@p, expected@p)
  expect_identical(object@i, expected@i)
  expect_true(identical(object@x, expected@x, num.eq = FALSE))
}

test_that("design's sparse result is sparse.model.matrix(~ f + 0) on R's datasets", {
  columns <- list(list(iris, "Species"), list(warpbreaks, "tension"), list(esoph, "agegp"),
                  list(npk, "block"), list(CO2, "Plant"), list(chickwts, "feed"),
                  list(InsectSprays, "spray"), list(ToothGrowth, "supp"))
  for (column in columns) {
    data <- column[[1]]
    f <- column[[2]]
    expected <- Matrix::sparse.model.matrix(reformulate(c(f, "0")), data)
    got <- design(data[[f]], prefix = f, sparse = TRUE)
    expect_same_sparse(got, expected)
    expect_identical(colnames(got), colnames(expected))
  }
})

test_that("designf's sparse result is sparse.model.matrix with contr.sum, without its intercept", {
  for (f in c("tension", "wool")) {
    contrasts <- setNames(list("contr.sum"), f)
    expected <- Matrix::sparse.model.matrix(reformulate(f), warpbreaks, contrasts.arg = contrasts)
    expected <- expected[, -1, drop = FALSE]
    expect_same_sparse(designf(warpbreaks[[f]], sparse = TRUE), expected)
  }
})

test_that("the sparse result holds the dense one's levels, names and values", {
  set.seed(6)
  pools <- list(c(-1.5, 0, -0, 2, NA, NaN, nan_of(3), Inf), c("b", "a", NA, "", "b ", "\u00e9"),
                c(TRUE, FALSE, NA), 1:40)
  for (trial in 1:30) {
    pool <- pools[[1 + trial %% length(pools)]]
    v <- sample(pool, sample(0:500, 1), TRUE)
    names(v) <- if (trial %% 3 == 0 && length(v)) paste0("r", seq_along(v))
    for (f in list(design, designf)) {
      dense <- f(v, prefix = "v")
      s <- f(v, prefix = "v", sparse = TRUE)
      expect_true(validObject(s))
      expect_bits(s, dense)
      expect_identical(dimnames(s), dimnames(dense))
    }
  }
  f <- factor(c("x", NA, "z", "x"), levels = c("x", "y", "z"))
  expect_bits(design(f, sparse = TRUE), design(f))
  expect_bits(designf(f, sparse = TRUE), designf(f))
  expect_identical(colnames(design(f, sparse = TRUE)), c("NA", "x", "y", "z"))
})

test_that("many levels: 10000 of them, numbers and a factor", {
  set.seed(7)
  x <- sample(1:10000, 30000, TRUE) + 0.5
  g <- factor(x)
  expected <- Matrix::sparse.model.matrix(~ g + 0)
  expect_same_sparse(design(x, sparse = TRUE), expected)
  expect_same_sparse(design(g, sparse = TRUE), expected)
  expect_identical(colnames(design(x, sparse = TRUE)), levels(g))
})

test_that("the edges: no rows, one level, and a column that is not one", {
  expect_identical(dim(design(numeric(0), sparse = TRUE)), c(0L, 0L))
  expect_identical(dim(designf(c(5, 5, 5), sparse = TRUE)), c(3L, 0L))
  expect_identical(dim(design(factor(character(0), levels = c("a", "b")), sparse = TRUE)), c(0L, 2L))
  e <- tryCatch(design(matrix(1:6, 3), sparse = TRUE), error = function(e) e)
  expect_s3_class(e, "zolides_error")
  expect_identical(conditionMessage(e),
                   "design: the argument is 3 x 2, not a column vector: it must have exactly one column")
})

test_that("designf's sparse result at the most values a dgCMatrix holds, 2^31 - 1, and one past", {
  # 32768 rows of the last of 65536 levels hold 65535 values each; the
  # rows of the first level one each
  levels <- sprintf("l%05d", 1:65536)
  rows_at <- function(first) factor(levels[c(rep(65536L, 32768L), rep(1L, first))], levels = levels)
  e <- tryCatch(designf(rows_at(32768L), sparse = TRUE), error = function(e) e)
  expect_s3_class(e, "zolides_error")
  expect_identical(conditionMessage(e), paste("designf: the sparse result would hold 2147483648",
                                              "values, more than the 2147483647 a dgCMatrix holds"))
  # At the most, the result is asked of R: a session that may hold 4 GiB
  # of vectors has no memory for its 24 GiB.
  most <- mem.maxVSize()
  mem.maxVSize(4096)
  e <- tryCatch(designf(rows_at(32767L), sparse = TRUE), error = function(e) e,
                finally = mem.maxVSize(most))
  expect_s3_class(e, "zolides_error")
  expect_identical(conditionMessage(e),
                   "designf: the host has no storage for the result or for scratch (65535 rows)")
})
