# design and designf of R's vectors, beside the plain references of
# helper-references.R: numbers with missing values, text, factors, and the
# shapes at the edges.

test_that("random numbers: the levels ascend, the missing level first", {
  set.seed(38)
  for (trial in 1:40) {
    n <- sample(c(1:20, 200, 5000), 1)
    pool <- c(round(rnorm(sample(1:12, 1)), 1), -Inf, Inf, 0, -0, NA, NaN, nan_of(trial))
    v <- sample(pool[seq_len(sample(3:length(pool), 1))], n, replace = TRUE)
    expect_bits(design(v), reference_design(v))
    expect_bits(designf(v), reference_designf(v))
  }
})

test_that("integers and logicals are their doubles, NA the missing level", {
  set.seed(1)
  cases <- list(sample(c(-3:3, NA), 300, TRUE), sample(c(TRUE, FALSE, NA), 50, TRUE),
                c(TRUE, TRUE), .Machine$integer.max - 0:4, seq_len(10))
  for (v in cases) {
    expect_bits(design(v), reference_design(as.double(v)))
    expect_bits(designf(v), reference_designf(as.double(v)))
    expect_identical(colnames(design(v)),
                     c(if (anyNA(v)) "NA", as.character(sort(unique(v[!is.na(v)])))))
  }
})

test_that("NA and NaN of every payload are one level, first; -0 is 0", {
  v <- c(2, NaN, -0, NA, nan_of(1), 0, -Inf, nan_of(4095), -nan_of(7))
  d <- design(v)
  expect_identical(colnames(d), c("NA", "-Inf", "0", "2"))
  expect_bits(d[, "NA"], as.double(is.na(v)))
  expect_bits(d[, "0"], as.double(v %in% 0))
  expect_bits(designf(v), reference_designf(v))
})

test_that("text: UTF-8 bytes in the C locale's order, every character counting", {
  latin1 <- iconv("caf\u00e9", "UTF-8", "latin1")
  v <- c("b", "b ", "a", "B", "", NA, "\u00e9", "z", "b\t", latin1, "caf\u00e9", "\u4e2d", "Z")
  d <- design(v)
  expect_bits(d, reference_design(enc2utf8(v)))
  expect_identical(colnames(d), c("NA", sort(unique(enc2utf8(v[!is.na(v)])), method = "radix")))
  expect_identical(colnames(d)[1:6], c("NA", "", "B", "Z", "a", "b"))
  expect_true(all(which(colnames(d) == "b") < which(colnames(d) %in% c("b\t", "b "))))
  expect_identical(d[, "caf\u00e9"], c(rep(0, 9), 1, 1, 0, 0)) # latin1 and UTF-8 alike
  expect_identical(Encoding(colnames(d)[colnames(d) == "\u4e2d"]), "UTF-8")
  set.seed(2)
  for (trial in 1:20) {
    pool <- c(NA, "", " ", "a", "a ", "ab", "\u00e9t\u00e9", "\u00e9", "A", "\u2603", "0")
    v <- sample(pool[seq_len(sample(2:length(pool), 1))], sample(1:300, 1), TRUE)
    expect_bits(design(v), reference_design(v))
    expect_bits(designf(v), reference_designf(v))
  }
})

test_that("factors: a column for each level in level order, unused ones too, NA first where it occurs", {
  f <- factor(c("lo", "hi", "lo", NA), levels = c("lo", "mid", "hi"))
  expect_identical(colnames(design(f)), c("NA", "lo", "mid", "hi"))
  expect_bits(design(f), rbind(c(0, 1, 0, 0), c(0, 0, 0, 1), c(0, 1, 0, 0), c(1, 0, 0, 0)))
  expect_bits(designf(f), rbind(c(0, 1, 0), c(-1, -1, -1), c(0, 1, 0), c(1, 0, 0)))
  g <- factor(c("lo", "hi"), levels = c("lo", "mid", "hi"))
  expect_bits(design(g), model.matrix(~ g + 0))
  expect_bits(designf(g), model.matrix(~ g, contrasts.arg = list(g = "contr.sum"))[, -1])
  # NA as a level of its own (addNA) is a column in its place, not first
  h <- addNA(factor(c("x", NA, "y")))
  expect_identical(colnames(design(h)), c("x", "y", "NA"))
  expect_bits(design(h), model.matrix(~ h + 0))
  # ordered factors are factors; the level order is the factor's, not the values'
  o <- factor(c("b", "a", "c"), levels = c("c", "b", "a"), ordered = TRUE)
  expect_identical(colnames(design(o)), c("c", "b", "a"))
  expect_bits(design(o), model.matrix(~ o + 0))
  set.seed(3)
  for (trial in 1:20) {
    levels <- sample(letters, sample(1:26, 1))
    f <- factor(sample(c(levels[-1], NA), sample(0:400, 1), TRUE), levels = levels)
    keep <- !is.na(f)
    expected <- cbind(if (anyNA(f)) as.double(!keep), outer(as.integer(f), seq_along(levels), "==") * 1)
    expected[is.na(expected)] <- 0
    expect_bits(design(f), expected)
  }
  many <- factor(sample(sprintf("l%04d", 1:3000), 4000, TRUE), levels = sprintf("l%04d", 1:3000))
  expect_bits(design(many), model.matrix(~ many + 0))
})

test_that("a factor's codes are keys of 1, 2 or 4 bytes: the level counts where the width changes", {
  for (count in c(255, 256, 65535, 65536)) {
    levels <- sprintf("l%05d", seq_len(count))
    # the last level and the one before it used, beside NA and the first
    f <- factor(levels[c(count, 1, NA, count - 1, count)], levels = levels)
    expected <- cbind(as.double(is.na(f)), outer(as.integer(f), seq_len(count), "==") * 1)
    expected[is.na(expected)] <- 0
    # The module's dense result of a factor has a row for each of its
    # levels too, past what memory holds at 65535 levels: dense to 256.
    if (count <= 256) {
      expect_bits(design(f), expected)
      expect_identical(colnames(design(f)), c("NA", levels))
    }
    expect_bits(design(f, sparse = TRUE), expected)
    expect_identical(colnames(design(f, sparse = TRUE)), c("NA", levels))
  }
})

test_that("factors of no level, one level, and unused levels only", {
  cases <- list(
    list(factor(character(0)), matrix(0, 0, 0), matrix(0, 0, 0), character(0)),
    list(factor(c(NA, NA)), matrix(1, 2, 1), matrix(0, 2, 0), "NA"),
    list(factor("a"), matrix(1, 1, 1), matrix(0, 1, 0), "a"),
    list(factor(c("a", NA)), rbind(c(0, 1), c(1, 0)), rbind(-1, 1), c("NA", "a")),
    list(factor(character(0), levels = c("a", "b")), matrix(0, 0, 2), matrix(0, 0, 1), c("a", "b")),
    list(factor(c(NA, NA), levels = "a"), cbind(c(1, 1), 0), matrix(1, 2, 1), c("NA", "a")))
  for (case in cases) {
    expect_bits(design(case[[1]]), case[[2]])
    expect_bits(designf(case[[1]]), case[[3]])
    expect_bits(design(case[[1]], sparse = TRUE), case[[2]])
    expect_bits(designf(case[[1]], sparse = TRUE), case[[3]])
    expect_identical(as.character(colnames(design(case[[1]]))), case[[4]])
  }
})

test_that("text: NA beside the empty string, and the longest value setting the width", {
  cases <- list(c(NA, ""), c("", NA), c("", ""), c(NA, NA), c("", NA, "a"),
                c("ab", "ab", "abc"), c("abc", "ab"), c("ab", NA, "abc"), c(NA, "abc", "ab"),
                c("e", "\u00e9", "e"), c("\u00e9", "\u00e9t"), c("a", "a\u00e9"))
  for (v in cases) {
    expect_bits(design(v), reference_design(v))
    expect_bits(designf(v), reference_designf(v))
    expect_bits(design(v, sparse = TRUE), reference_design(v))
  }
  expect_identical(colnames(design(c("", NA))), c("NA", ""))
  expect_identical(colnames(design(c("ab", "ab", "abc"))), c("ab", "abc"))
})

test_that("the edges: no rows, one row, one level", {
  cases <- list(numeric(0), character(0), 5, "a", c(7, 7, 7), c(NA, NaN), rep("x", 4),
                factor(character(0), levels = c("a", "b")), factor("a"), factor(c(NA, NA)))
  for (v in cases) {
    d <- design(v)
    f <- designf(v)
    expect_identical(nrow(d), length(v))
    expect_identical(nrow(f), length(v))
    expect_identical(ncol(f), max(ncol(d) - 1L, 0L))
    if (!is.factor(v)) {
      expect_bits(d, reference_design(v))
      expect_bits(f, reference_designf(v))
    }
  }
  expect_identical(dim(design(numeric(0))), c(0L, 0L))
  expect_identical(dim(designf(c(5, 5, 5))), c(3L, 0L))
  expect_identical(colnames(design(factor(character(0), levels = c("a", "b")))), c("a", "b"))
})

test_that("a column of a matrix or of a data frame is the vector", {
  v <- c(3, 1, 3, 2)
  expect_bits(design(matrix(v)), design(v))
  expect_bits(design(data.frame(v)), design(v))
  expect_bits(design(data.frame(g = factor(v))), design(factor(v)))
  expect_bits(designf(cbind(as.character(v))), designf(as.character(v)))
})
