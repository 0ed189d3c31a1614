# The dimnames of the results: the levels as the columns' names, after a
# prefix; a:b for hdir; the rows named as the argument's; none for block.

test_that("column names are the levels as character, NA for the missing level", {
  expect_identical(colnames(design(c(2.5, NA, 1))), c("NA", "1", "2.5"))
  expect_identical(colnames(design(c(TRUE, FALSE))), c("FALSE", "TRUE"))
  expect_identical(colnames(design(c(10L, 9L, NA))), c("NA", "9", "10"))
  expect_identical(colnames(design(c("b", NA, "a"))), c("NA", "a", "b"))
  expect_identical(colnames(designf(c("b", NA, "a"))), c("NA", "a"))
  # two numbers that as.character() writes alike: 17 digits tell them apart
  expect_identical(colnames(design(c(0.3, 0.1 + 0.2, 1))),
                   c("0.29999999999999999", "0.30000000000000004", "1"))
})

test_that("a prefix gives model.matrix's names", {
  g <- factor(c("A", "B", NA))
  expect_identical(colnames(design(g, prefix = "g")), c("gNA", "gA", "gB"))
  expect_identical(colnames(design(warpbreaks$tension, prefix = "tension")),
                   colnames(model.matrix(~ tension + 0, warpbreaks)))
  expect_identical(colnames(design(c("\u00e9", "e"), prefix = "\u00e7:")), c("\u00e7:e", "\u00e7:\u00e9"))
})

test_that("rows: a vector's names, a matrix's row names, a data frame's where they are not automatic", {
  expect_identical(rownames(design(c(x = 1, y = 2))), c("x", "y"))
  expect_identical(rownames(design(matrix(1:2, dimnames = list(c("p", "q"), "v")))), c("p", "q"))
  expect_null(rownames(design(data.frame(v = 1:3))))
  expect_identical(rownames(design(data.frame(v = 1:3, row.names = c("a", "b", "c")))),
                   c("a", "b", "c"))
  expect_identical(rownames(design(data.frame(v = 1:5)[c(2, 4), , drop = FALSE])), c("2", "4"))
  expect_identical(rownames(designf(mtcars["cyl"])), rownames(mtcars))
  expect_null(rownames(design(1:3)))
})

test_that("hdir names its columns a:b, b's fastest, and its rows as a's, else b's", {
  g <- c("u", "w", "u")
  x <- c(r = 0.5, s = 1.5, t = 2)
  expect_identical(colnames(hdir(design(g), x)), c("u:x", "w:x"))
  expect_identical(rownames(hdir(design(g), x)), c("r", "s", "t"))
  m <- cbind(p = 1:3, q = 4:6)
  expect_identical(colnames(hdir(m, m)), c("p:p", "p:q", "q:p", "q:q"))
  unnamed <- matrix(1:6, 3)
  expect_identical(colnames(hdir(unnamed, x)), c("unnamed1:x", "unnamed2:x"))
  expect_identical(colnames(hdir(matrix(1:6, 3), 1:3)), c("1:1", "2:1"))
  expect_identical(colnames(hdir(data.frame(a = 1, b = 2), data.frame(c = 3))), c("a:c", "b:c"))
})

test_that("block's result has no dimnames", {
  expect_null(dimnames(block(cbind(a = 1), c(x = 2))))
})
