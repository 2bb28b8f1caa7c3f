# Cross build for 32-bit Windows with Debian's mingw-w64 (posix threads
# flavour). The runtime libraries go into the executable, so oskaran.exe
# runs with nothing beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(OSKARAN_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${OSKARAN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OSKARAN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${OSKARAN_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${OSKARAN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Under wine the tests can run the cross-built programs.
find_program(OSKARAN_WINE wine)
if(OSKARAN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${OSKARAN_WINE})
endif()
