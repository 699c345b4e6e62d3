# Cross build for 32-bit ARM (Debian armhf).
#   cmake --preset armhf                      (runs the tests under qemu-arm -L /)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(VORQ_CROSS_TRIPLET arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-debian-cross.cmake)
