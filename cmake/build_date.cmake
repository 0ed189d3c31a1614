cmake_minimum_required(VERSION 3.25)
# Writes the build date header: "Mmm dd yyyy" (day blank-padded, as the C
# preprocessor's __DATE__), in UTC, from SOURCE_DATE_EPOCH when it is set.
# Run at every build; the header is rewritten only when the date changes.
string(TIMESTAMP month "%m" UTC)
string(TIMESTAMP day "%d" UTC)
string(TIMESTAMP year "%Y" UTC)
set(names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
math(EXPR index "${month} - 1")
list(GET names ${index} name)
string(REGEX REPLACE "^0" " " day "${day}")
set(ZOLIDES_BUILD_DATE "${name} ${day} ${year}")
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "#pragma once\n#define ZOLIDES_BUILD_DATE \"@ZOLIDES_BUILD_DATE@\"\n" @ONLY)
