# R's own datasets: each factor against model.matrix (and the Matrix
# package's sparse.model.matrix), bit for bit, and the interactions of
# two factors and of a factor and a covariate.

# Each column of a dataset coded as a factor, with model.matrix's formula.
columns <- list(
  list(iris, "Species"), list(warpbreaks, "wool"), list(warpbreaks, "tension"),
  list(esoph, "agegp"), list(esoph, "alcgp"), list(esoph, "tobgp"),
  list(npk, "block"), list(npk, "N"), list(npk, "K"),
  list(CO2, "Plant"), list(CO2, "Type"), list(CO2, "Treatment"),
  list(ToothGrowth, "supp"), list(chickwts, "feed"), list(InsectSprays, "spray"))

test_that("design of every factor is model.matrix(~ f + 0)", {
  for (column in columns) {
    data <- column[[1]]
    f <- column[[2]]
    expected <- model.matrix(reformulate(c(f, "0")), data)
    expect_bits(design(data[[f]]), expected)
    expect_identical(colnames(design(data[[f]], prefix = f)), colnames(expected))
  }
})

test_that("designf of every factor is model.matrix with contr.sum, without its intercept", {
  for (column in columns) {
    data <- column[[1]]
    f <- column[[2]]
    contrasts <- setNames(list("contr.sum"), f)
    expected <- model.matrix(reformulate(f), data, contrasts.arg = contrasts)
    expect_bits(designf(data[[f]]), expected[, -1, drop = FALSE])
    # and so each row is contr.sum's row of its level
    expect_bits(designf(data[[f]]),
                contr.sum(nlevels(data[[f]]))[as.integer(data[[f]]), , drop = FALSE])
  }
})

test_that("numbers as factors: design of a number column is model.matrix of its factor", {
  cases <- list(list(mtcars, "cyl"), list(mtcars, "gear"), list(mtcars, "am"),
                list(mtcars, "carb"), list(ToothGrowth, "dose"), list(InsectSprays, "count"))
  for (case in cases) {
    x <- case[[1]][[case[[2]]]]
    g <- factor(x)
    expect_bits(design(x), model.matrix(~ g + 0))
    expect_bits(designf(x), model.matrix(~ g, contrasts.arg = list(g = "contr.sum"))[, -1])
    expect_identical(colnames(design(x)), levels(g))
  }
})

test_that("text as factors: design of a character column is model.matrix of its factor in the C locale", {
  for (column in columns) {
    x <- as.character(column[[1]][[column[[2]]]])
    g <- factor(x, levels = sort(unique(x), method = "radix"))
    expect_bits(design(x), model.matrix(~ g + 0))
    expect_bits(designf(x), model.matrix(~ g, contrasts.arg = list(g = "contr.sum"))[, -1])
  }
})

test_that("hdir of two factors' designs is model.matrix's interaction columns", {
  pairs <- list(list(warpbreaks, "wool", "tension"), list(npk, "N", "block"),
                list(CO2, "Type", "Treatment"), list(esoph, "agegp", "tobgp"))
  for (pair in pairs) {
    data <- pair[[1]]
    a <- pair[[2]]
    b <- pair[[3]]
    expected <- model.matrix(reformulate(c(paste0(a, ":", b), "0")), data)
    # model.matrix's first factor varies fastest, hdir's second
    got <- hdir(design(data[[b]], prefix = b), design(data[[a]], prefix = a))
    expect_bits(got, expected)
  }
})

test_that("hdir of a factor's design and a covariate is model.matrix's g:x", {
  cases <- list(list(CO2, "Type", "uptake"), list(ToothGrowth, "supp", "len"),
                list(chickwts, "feed", "weight"), list(iris, "Species", "Sepal.Length"),
                list(warpbreaks, "tension", "breaks"))
  for (case in cases) {
    data <- case[[1]]
    g <- case[[2]]
    x <- case[[3]]
    expected <- model.matrix(reformulate(c(paste0(g, ":", x), "0")), data)
    got <- hdir(design(data[[g]], prefix = g), data[x])
    expect_bits(got, expected)
    expect_identical(colnames(got), colnames(expected))
  }
})

test_that("mtcars' covariates: hdir of numeric matrices is the product of every pair of columns", {
  a <- as.matrix(mtcars[c("mpg", "disp", "hp")])
  b <- as.matrix(mtcars[c("wt", "qsec")])
  expect_bits(hdir(a, b), reference_hdir(a, b))
  expect_identical(colnames(hdir(a, b)), c("mpg:wt", "mpg:qsec", "disp:wt", "disp:qsec",
                                          "hp:wt", "hp:qsec"))
  expect_identical(rownames(hdir(mtcars["mpg"], mtcars["wt"])), rownames(mtcars))
})

test_that("block of the datasets' designs is Matrix::bdiag", {
  parts <- list(design(iris$Species), design(warpbreaks$tension), as.matrix(mtcars[1:3]),
                designf(chickwts$feed), matrix(0, 0, 2), matrix(0, 3, 0))
  expect_bits(do.call(block, parts), Matrix::bdiag(parts))
})
