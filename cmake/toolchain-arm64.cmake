# Cross build for 64-bit ARM (Debian arm64).
#   cmake --preset arm64                      (runs the tests under qemu-aarch64 -L /)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VORQ_CROSS_TRIPLET aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-debian-cross.cmake)
