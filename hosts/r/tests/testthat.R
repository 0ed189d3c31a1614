library(testthat)
library(zolides)

test_check("zolides")
