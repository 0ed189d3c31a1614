# The package's functions. Each hands its arguments to the compiled host
# (src/), which reads R's vectors where they lie, calls the module and lays
# its row-major result out as an R matrix; help(design) and the others are
# the manual's pages.

design <- function(v, prefix = "", sparse = FALSE) .Call(C_design, v, prefix, sparse)

designf <- function(v, prefix = "", sparse = FALSE) .Call(C_designf, v, prefix, sparse)

# The expressions of a and b name a vector's column (hdir(design(g), x)
# has the columns "a:x", "b:x").
hdir <- function(a, b) .Call(C_hdir, a, b, substitute(a), substitute(b))

block <- function(...) .Call(C_block, list(...))

# The condition the compiled host raises: a zolides_error with the call of
# the package's function that failed.
fail <- function(message) {
  stop(errorCondition(message, class = "zolides_error", call = sys.call(-1L)))
}
