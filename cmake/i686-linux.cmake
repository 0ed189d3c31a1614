# 32-bit x86 Linux with the host's gcc (Debian's g++-multilib). Arithmetic in
# SSE2, so that every product is rounded once to double, never through x87.
# CMAKE_SYSTEM_NAME stays unset: this is a native build, whose test programs
# run directly, and CMake takes the build machine's processor (the package is
# named by the module's width instead, in CMakeLists.txt).
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
