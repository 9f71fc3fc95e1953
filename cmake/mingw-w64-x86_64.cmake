# Cross-compiles the Windows program with mingw-w64 (the posix-threads
# variant) into one static .exe, and runs the Windows test programs under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A function that falls off its end without a return crashed under Wine at -O2;
# make that an error in every target, GoogleTest included.
set(CMAKE_C_FLAGS_INIT "-Werror=return-type")
set(CMAKE_CXX_FLAGS_INIT "-Werror=return-type")

# No libstdc++, libgcc or winpthread DLL beside the .exe: only system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# tools/wine-run.sh holds the Wine settings that the tests run with.
set(CMAKE_CROSSCOMPILING_EMULATOR "sh;${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run.sh;wine" CACHE STRING
    "Runs the Windows test programs")
