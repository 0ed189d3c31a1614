# block of R's matrices against Matrix::bdiag, bit for bit.

test_that("block is as.matrix(Matrix::bdiag(...)) for every mix of shapes", {
  set.seed(5)
  for (trial in 1:30) {
    k <- sample(1:15, 1)
    parts <- lapply(seq_len(k), function(i) {
      r <- sample(0:6, 1)
      c <- sample(0:6, 1)
      matrix(rnorm(r * c), r, c)
    })
    expect_bits(do.call(block, parts), Matrix::bdiag(parts))
  }
  big <- replicate(15, matrix(runif(300 * 300), 300), simplify = FALSE)
  expect_bits(do.call(block, big), Matrix::bdiag(big))
})

test_that("values are copied bit for bit; integers, logicals, vectors and data frames as doubles", {
  odd <- matrix(c(nan_of(77), -0, NA, -Inf), 2)
  expect_bits(block(odd, 1), rbind(cbind(odd, 0), c(0, 0, 1)))
  expect_bits(block(1:3, matrix(c(TRUE, NA), 1)),
              Matrix::bdiag(list(as.double(1:3), matrix(c(1, NA), 1))))
  df <- data.frame(a = 1:2, b = c(0.5, NA))
  expect_bits(block(df, df), Matrix::bdiag(list(as.matrix(df), as.matrix(df))))
  expect_null(dimnames(block(matrix(1, dimnames = list("r", "c")))))
})

test_that("a single block is a copy; 0 x 0 blocks add nothing; more than 15 nest", {
  m <- matrix(rnorm(12), 3)
  expect_bits(block(m), m)
  expect_bits(block(matrix(0, 0, 0), m, matrix(0, 0, 0)), m)
  sixteen <- lapply(1:16, function(i) diag(i, 1))
  expect_bits(block(do.call(block, sixteen[1:15]), sixteen[[16]]), diag(1:16))
})

test_that("shapes at R's largest dimension, which hold no values: n x 0 and 0 x n", {
  n <- .Machine$integer.max
  cases <- list(list(list(matrix(0, n, 0)), c(n, 0L)),
                list(list(matrix(0, 0, n)), c(0L, n)),
                list(list(matrix(0, n - 1L, 0), matrix(0, 1, 0)), c(n, 0L)),
                list(list(matrix(0, 0, n - 1L), matrix(0, 0, 1)), c(0L, n)))
  for (case in cases)
    expect_identical(dim(do.call(block, case[[1]])), case[[2]])
})
