# Windows i686: the 32-bit DLL of the original design, built and inspected
# here (this machine runs no 32-bit code).
set(VY_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
