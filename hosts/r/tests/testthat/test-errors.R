# Failures: conditions of class zolides_error with the words every host of
# ours says for the status, the function's name first; a call that fits no
# signature is R's own error.

expect_zolides_error <- function(call, words) {
  e <- tryCatch(eval.parent(call), error = function(e) e)
  expect_s3_class(e, c("zolides_error", "error", "condition"), exact = TRUE)
  expect_identical(conditionMessage(e), words)
  invisible(e)
}

test_that("the module's statuses in the catalog's words", {
  cases <- list(
    list(quote(design(matrix(1:6, 3))),
         "design: the argument is 3 x 2, not a column vector: it must have exactly one column"),
    list(quote(designf(matrix("a", 1, 3))),
         "designf: the argument is 1 x 3, not a column vector: it must have exactly one column"),
    list(quote(design(data.frame(a = 1:2, b = 3:4))),
         "design: the argument is 2 x 2, not a column vector: it must have exactly one column"),
    list(quote(design(matrix(0, 0, 0))),
         "design: the argument is 0 x 0, not a column vector: it must have exactly one column"),
    list(quote(hdir(1:3, 1:2)), "hdir: A has 3 rows, B has 2"),
    list(quote(hdir(matrix(0, 100000, 2), matrix(0, 99999, 2))), "hdir: A has 100000 rows, B has 99999"),
    list(quote(hdir("a", 1)), "hdir: A is character, not numeric"),
    list(quote(hdir(1, factor("a"))), "hdir: B is character, not numeric"),
    list(quote(hdir(data.frame(x = 1, g = "a"), 1)), "hdir: A is character, not numeric"),
    list(quote(hdir(matrix(0, 2, 46341), matrix(0, 2, 46341))),
         "hdir: A's 46341 columns times B's 46341 make 2147488281 result columns, more than 2147483647"),
    list(quote(hdir(matrix(0, 9, 46341), matrix(0, 9, 46341))),
         "hdir: A's 46341 columns times B's 46341 make 2147488281 result columns, more than 2147483647"),
    list(quote(block(1, "a")), "block: argument 2 is character, not numeric"),
    list(quote(block(matrix(0, 2, 2), factor("a"), 1)), "block: argument 2 is character, not numeric"),
    list(quote(block(matrix(0, .Machine$integer.max, 0), matrix(0, 1, 0))),
         "block: the rows of arguments 1 to 2 add up to 2147483648, more than 2147483647"),
    list(quote(block(matrix(0, 0, .Machine$integer.max), matrix(0, 0, 1))),
         "block: the columns of arguments 1 to 2 add up to 2147483648, more than 2147483647"))
  for (case in cases)
    expect_zolides_error(case[[1]], case[[2]])
})

test_that("a condition names the package's function that failed, and signals as an error", {
  e <- expect_zolides_error(quote(design(matrix(1:4, 2))),
                            "design: the argument is 2 x 2, not a column vector: it must have exactly one column")
  expect_identical(conditionCall(e), quote(design(matrix(1:4, 2))))
  expect_error(hdir(1:2, 1:3), class = "zolides_error")
  expect_error(hdir(1:2, 1:3), "A has 2 rows, B has 3", fixed = TRUE)
})

test_that("what the module cannot take, in the package's words", {
  integer64 <- structure(1, class = "integer64")
  cases <- list(
    list(quote(design(integer64)), "design: v is a bit64 integer64 vector, which the module cannot take: convert it with as.double() (exact up to 2^53)"),
    list(quote(hdir(integer64, 1)), "hdir: a is a bit64 integer64 vector, which the module cannot take: convert it with as.double() (exact up to 2^53)"),
    list(quote(design(list(1, 2))), "design: v is of type list: the module takes numbers (double, integer or logical), character values or factors"),
    list(quote(design(1i)), "design: v is of type complex: the module takes numbers (double, integer or logical), character values or factors"),
    list(quote(design(NULL)), "design: v is of type NULL: the module takes numbers (double, integer or logical), character values or factors"),
    list(quote(hdir(1, as.raw(1))), "hdir: b is of type raw: the module takes numbers (double, integer or logical)"),
    list(quote(block(diag(2), Matrix::Diagonal(2))), "block: argument 2 is of class 'ddiMatrix': the module takes numbers (double, integer or logical)"),
    list(quote(hdir(data.frame(x = 1, l = I(list(1))), 1)), "hdir: column 2 of a is of class 'AsIs': the module takes numbers (double, integer or logical)"),
    list(quote(design(array(1, c(2, 1, 1)))), "design: v has 3 dimensions; a matrix has at most 2"),
    # one past R's largest dimension: long vectors R holds as a sequence, without values
    list(quote(design(1:2^31)), "design: v is 2147483648 x 1, more than 2147483647 in a dimension"),
    list(quote(hdir(1:2^31, 1)), "hdir: a is 2147483648 x 1, more than 2147483647 in a dimension"),
    list(quote(block(1, 1:2^31)), "block: argument 2 is 2147483648 x 1, more than 2147483647 in a dimension"),
    list(quote(design(structure(1:3, levels = as.character(seq_len(2^31 - 3)), class = "factor"))),
         "design: v has 3 values and 2147483645 levels, more than 2147483647 together"),
    # codes a factor's levels do not hold, next to the first and the last
    list(quote(design(structure(c(1L, 3L), levels = c("a", "b"), class = "factor"))),
         "design: v holds code 3, not one of its 2 levels"),
    list(quote(designf(structure(c(0L, 2L), levels = c("a", "b"), class = "factor"))),
         "designf: v holds code 0, not one of its 2 levels"),
    list(quote(design(structure(1L, levels = character(0), class = "factor"))),
         "design: v holds code 1, not one of its 0 levels"),
    list(quote(design(1, prefix = c("a", "b"))), "design: prefix must be one character string, not 2 of them"),
    list(quote(design(1, prefix = 1)), "design: prefix must be one character string, not double"),
    list(quote(designf(1, sparse = NA)), "designf: sparse must be TRUE or FALSE"),
    list(quote(block()), "block takes 1 to 15 arguments, not 0"),
    list(quote(do.call(block, as.list(1:16))), "block takes 1 to 15 arguments, not 16"))
  for (case in cases)
    expect_zolides_error(case[[1]], case[[2]])
})

test_that("a call that fits no signature is R's own error", {
  expect_error(design(), 'argument "v" is missing, with no default')
  expect_error(design(1, 2, 3, 4), "unused argument")
  expect_error(designf(1, level = TRUE), "unused argument")
  expect_error(hdir(1), 'argument "b" is missing, with no default')
  expect_error(hdir(1, 2, 3), "unused argument")
})
