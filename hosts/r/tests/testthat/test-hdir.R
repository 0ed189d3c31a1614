# hdir of R's vectors, matrices and data frames: the row-wise products,
# whatever the shapes, and its rows laid out in blocks that fit a core's
# cache (tall arguments cross many of them).

test_that("every shape: each element is the one product of its two values", {
  set.seed(4)
  shapes <- list(c(1, 1, 1), c(5, 2, 3), c(0, 2, 3), c(4, 0, 3), c(4, 3, 0), c(1000, 1, 16),
                 c(1000, 16, 1), c(3000, 40, 40), c(20000, 3, 5), c(70001, 1, 1), c(9, 300, 2),
                 # rows at a block's end, one short and one past (16384 rows of a column by
                 # a column; 5456 of two columns by three), two blocks and one row more
                 c(16383, 1, 1), c(16384, 1, 1), c(16385, 1, 1), c(32768, 1, 1), c(32769, 1, 1),
                 c(5455, 2, 3), c(5456, 2, 3), c(5457, 2, 3),
                 # so wide that a block is its fewest rows, 8
                 c(7, 91, 91), c(8, 91, 91), c(9, 91, 91), c(17, 91, 91))
  for (s in shapes) {
    a <- matrix(rnorm(s[1] * s[2]), s[1], s[2])
    b <- matrix(rnorm(s[1] * s[3]), s[1], s[3])
    expect_bits(hdir(a, b), reference_hdir(a, b))
  }
})

test_that("values are multiplied as they are: NaN payloads, infinities, -0, NA", {
  a <- cbind(c(NA, nan_of(3), Inf, -0, 2), c(1, -1, 0, Inf, -0))
  b <- cbind(c(2, 3, 0, -1, nan_of(9)), c(-0, NaN, 1, 1, 1), 1:5)
  expect_bits(hdir(a, b), reference_hdir(a, b))
})

test_that("vectors are columns; integers, logicals and data frames are their doubles", {
  x <- c(1.5, -2, 4)
  i <- c(3L, NA, -1L)
  l <- c(TRUE, FALSE, NA)
  expect_bits(hdir(x, i), reference_hdir(x, as.double(i)))
  expect_bits(hdir(l, cbind(x, x)), reference_hdir(as.double(l), cbind(x, x)))
  df <- data.frame(p = x, q = i, r = l)
  expect_bits(hdir(df, x), reference_hdir(cbind(x, as.double(i), as.double(l)), x))
  expect_bits(hdir(matrix(1:6, 3), matrix(c(TRUE, FALSE, TRUE), 3)),
              reference_hdir(matrix(as.double(1:6), 3), as.double(c(1, 0, 1))))
  tall <- data.frame(a = runif(50000), b = sample(1:9, 50000, TRUE))
  expect_bits(hdir(tall, tall), reference_hdir(as.matrix(tall), as.matrix(tall)))
  # columns copied into a block's rows, at a block's end (7280 rows of two by two)
  for (n in c(7279, 7280, 7281)) {
    m <- matrix(sample(c(1:9, NA), 2 * n, TRUE), n)
    expect_bits(hdir(m, m), reference_hdir(m * 1, m * 1))
  }
})

test_that("shapes at R's largest dimension: n x 0, which holds no values", {
  n <- .Machine$integer.max
  expect_identical(dim(hdir(matrix(0, n, 0), matrix(0, n, 0))), c(n, 0L))
})
