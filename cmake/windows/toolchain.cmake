# Cross-build for x86-64 Windows with Debian's mingw-w64 compilers, posix threads flavour (the
# one with std::thread and std::mutex). Programs link statically: no mingw DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MORVIK_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MORVIK_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MORVIK_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${MORVIK_MINGW}-windres)
# POCO's build asks for Microsoft's message compiler; mingw's takes the same flags.
set(CMAKE_MC_COMPILER ${MORVIK_MINGW}-windmc CACHE FILEPATH "message compiler")

# Libraries and headers come from the mingw root and the folders on CMAKE_PREFIX_PATH (the
# cross-built POCO); programs run on the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${MORVIK_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
