# Lays out the R package's complete source in OUTPUT (build/PRESET/r/zolides),
# the folder that R CMD build makes the tarball of: the package's own files
# (hosts/r: DESCRIPTION, NAMESPACE, R/, src/, tests/), the sources of the
# host layer and the catalog it is built with under src/hosts/, the
# catalog's embedded pages under src/embedded/, src/Makevars naming every
# object, the module file in inst/ (installed beside the package), and
# LICENSE. The manual's Rd files are written into OUTPUT/man by the build.
#   cmake -DPACKAGE=hosts/r -DTREE=... -DOUTPUT=... -DSOURCES=a.cpp|b.hpp|...
#         -DPAGES_HEADER=... -DMODULE=zolides.so -DRELEASE=1.00
#         -DLEGAL_NOTICE=... -DSTAMP=... -P lay_out.cmake
cmake_policy(VERSION 3.25)
include(${TREE}/cmake/write_if_changed.cmake)

function(lay_out from to)
  get_filename_component(folder "${to}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(COPY_FILE "${from}" "${to}" ONLY_IF_DIFFERENT)
  set(laid_out ${laid_out} "${to}" PARENT_SCOPE)
endfunction()

set(laid_out)
file(GLOB_RECURSE own RELATIVE ${PACKAGE} ${PACKAGE}/NAMESPACE ${PACKAGE}/R/*.R
     ${PACKAGE}/src/*.cpp ${PACKAGE}/src/*.h ${PACKAGE}/tests/*.R)
foreach(file IN LISTS own)
  lay_out(${PACKAGE}/${file} ${OUTPUT}/${file})
endforeach()

# The host layer's and the catalog's sources, where the glue includes them
# from ("hosts/layer/lean_host.hpp"), and their objects.
string(REPLACE "|" ";" SOURCES "${SOURCES}")
set(objects)
file(GLOB glue RELATIVE ${PACKAGE}/src ${PACKAGE}/src/*.cpp)
foreach(file IN LISTS glue)
  string(REGEX REPLACE "\\.cpp$" ".o" object "${file}")
  list(APPEND objects ${object})
endforeach()
foreach(source IN LISTS SOURCES)
  file(RELATIVE_PATH file ${TREE} ${source})
  lay_out(${source} ${OUTPUT}/src/${file})
  if(file MATCHES "\\.cpp$")
    string(REGEX REPLACE "\\.cpp$" ".o" object "${file}")
    list(APPEND objects ${object})
  endif()
endforeach()
get_filename_component(header_name "${PAGES_HEADER}" NAME)
lay_out(${PAGES_HEADER} ${OUTPUT}/src/embedded/${header_name})
lay_out(${MODULE} ${OUTPUT}/inst/zolides.so)

list(SORT objects)
string(REPLACE ";" " \\\n  " object_lines "${objects}")
write_if_changed(${OUTPUT}/src/Makevars
"# Written by the build (hosts/r/lay_out.cmake): the glue, the host layer and
# the catalog, compiled by R as one shared library.
CXX_STD = CXX20
PKG_CPPFLAGS = -I.
PKG_LIBS = -pthread
OBJECTS = \\
  ${object_lines}
")
list(APPEND laid_out ${OUTPUT}/src/Makevars)

# DESCRIPTION with the module's release as the package's version.
file(READ ${PACKAGE}/DESCRIPTION description)
string(REGEX REPLACE "\nVersion: [^\n]*" "\nVersion: ${RELEASE}" description "${description}")
write_if_changed(${OUTPUT}/DESCRIPTION "${description}")
string(STRIP "${LEGAL_NOTICE}" notice)
write_if_changed(${OUTPUT}/LICENSE "${notice}\n")
list(APPEND laid_out ${OUTPUT}/DESCRIPTION ${OUTPUT}/LICENSE)

# Whatever an earlier layout left that this one does not make goes (the Rd
# files are the build's own).
file(GLOB_RECURSE present ${OUTPUT}/*)
foreach(file IN LISTS present)
  string(FIND "${file}" "${OUTPUT}/man/" in_man)
  if(NOT file IN_LIST laid_out AND NOT in_man EQUAL 0)
    file(REMOVE ${file})
  endif()
endforeach()
file(TOUCH ${STAMP})
