# The package as installed: its version is the module's release, the module
# lies beside it, and its help pages are the manual's pages as R shows them.

test_that("the package's version is the release of the module it loads from beside itself", {
  expect_identical(utils::packageDescription("zolides")$Version, .Call(zolides:::C_release))
  expect_true(file.exists(system.file("zolides.so", package = "zolides")))
})

test_that("each help page holds its page's shared text and R sections, no other host's", {
  pages <- tools::Rd_db("zolides")
  expect_setequal(names(pages), c("design.Rd", "designf.Rd", "hdir.Rd", "block.Rd"))
  shown <- function(page) { # its words, whatever the lines R wraps them in
    gsub("\\s+", " ", paste(capture.output(tools::Rd2txt(pages[[page]])), collapse = " "))
  }
  text <- shown("design.Rd")
  expect_match(text, "column j counts, by its ones", fixed = TRUE) # shared
  expect_match(text, "order of the C locale", fixed = TRUE)        # R's
  expect_false(grepl("zolhost's notation", text, fixed = TRUE))     # zolhost's
  expect_false(grepl("zolides.design(", text, fixed = TRUE))        # Python's
  expect_match(shown("block.Rd"), "do.call(block, ms)", fixed = TRUE)
})
