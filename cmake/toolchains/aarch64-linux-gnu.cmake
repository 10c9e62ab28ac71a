# 64-bit ARM with Debian's cross compiler (g++-aarch64-linux-gnu), the arm64
# libraries of Debian's multiarch packages, and qemu-user to run the tests.
# For the engine alone: cmake -DTONQUIL_ENGINE_ONLY=ON
#   -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# The arm64 C library of the multiarch packages holds the loader qemu needs;
# the cross compiler's own sysroot (-L /usr/aarch64-linux-gnu) makes OpenCV spin.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
