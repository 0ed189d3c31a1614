# What the package's results are held to: R's own functions, and plain
# references written here with R's own operations in another way.

# A matrix's values and shape alone (no dimnames, no model.matrix
# attributes), dense.
bare <- function(m) {
  m <- as.matrix(m)
  d <- dim(m)
  values <- as.double(m)
  attributes(values) <- NULL
  dim(values) <- d
  values
}

# The same doubles, bit for bit (NaN payloads and -0 included).
expect_bits <- function(object, expected) {
  expect_true(identical(bare(object), bare(expected), num.eq = FALSE),
              label = paste(deparse(substitute(object)), "holds the bits of",
                            deparse(substitute(expected))))
}

# design() of a vector, with R's own operations: the distinct values in
# ascending order (text in the C locale's order, as the radix sort has
# it), each a column of ==, the missing values' column first.
reference_design <- function(v) {
  missing <- is.na(v)
  present <- unique(v[!missing])
  levels <- if (is.character(v)) sort(present, method = "radix") else sort(present)
  m <- outer(v, levels, function(x, l) as.double(!is.na(x) & x == l))
  if (any(missing)) m <- cbind(as.double(missing), m)
  dim(m) <- c(length(v), length(levels) + any(missing))
  m
}

# designf() likewise: design's columns but the last; that level's rows -1.
reference_designf <- function(v) {
  d <- reference_design(v)
  k <- ncol(d)
  if (k == 0L) return(d)
  f <- d[, -k, drop = FALSE]
  f[d[, k] == 1, ] <- -1
  f
}

# hdir() likewise: the product of each pair of columns, b's fastest.
reference_hdir <- function(a, b) {
  a <- as.matrix(a)
  b <- as.matrix(b)
  a[, rep(seq_len(ncol(a)), each = ncol(b)), drop = FALSE] *
    b[, rep(seq_len(ncol(b)), times = ncol(a)), drop = FALSE]
}

# A double of the given bits: NaNs of other payloads than NA's.
nan_of <- function(payload) {
  bits <- as.raw(c(payload %% 256, (payload %/% 256) %% 256, 0, 0, 0, 0, 0xf8, 0x7f))
  readBin(bits, "double")
}
