# Cross build for 64-bit Windows with the posix-threads MinGW-w64 compilers
# (std::thread and std::mutex need that variant).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(GLIM_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${GLIM_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GLIM_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${GLIM_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${GLIM_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime: glimmet.exe and the test runners need no DLL beside them.
# No link time in the PE header, so the same sources always give the same executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")
