# The module is the file zolides.so installed beside the package (the
# package's inst/), loaded once when the package's namespace is; its
# functions are bound to the catalog's rows then.
.onLoad <- function(libname, pkgname) {
  .Call(C_load, file.path(libname, pkgname, "zolides.so"), fail)
}

.onUnload <- function(libpath) {
  .Call(C_unload)
  library.dynam.unload("zolides", libpath)
}
