# What every cross build for a Debian architecture shares; the toolchain file of each
# architecture sets CMAKE_SYSTEM_PROCESSOR and VORQ_CROSS_TRIPLET, then includes this.
# The compiler is Debian's crossbuild-essential one for that triplet and the libraries
# those of the architecture's multiarch packages (scripts/install-deps installs both).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${VORQ_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VORQ_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${VORQ_CROSS_TRIPLET})
# GCC notes every std:: type whose argument passing changed in an earlier GCC (7.1 on
# 32-bit ARM); all our code and Debian's libraries are built by one newer compiler, so
# the notes only bury real output.
set(CMAKE_C_FLAGS_INIT -Wno-psabi)
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)

# Headers and arch-independent files stay under /usr; libraries, CMake packages and
# pkg-config files are taken from the architecture's multiarch directory only, never
# from the build machine's own.
set(CMAKE_FIND_ROOT_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${VORQ_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
