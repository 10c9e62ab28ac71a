# What the engine alone needs: OpenCV core and imgproc, GoogleTest for its
# tests and, natively, Google Benchmark and imgcodecs for its benchmark.
#
# Built for another processor, the libraries are those of Debian's multiarch
# packages (libopencv-core-dev:ARCH, libopencv-imgproc-dev:ARCH), which ship
# no CMake package of their own; GoogleTest is built from the sources that
# libgtest-dev ships; the tests run under CMAKE_CROSSCOMPILING_EMULATOR.
if(CMAKE_CROSSCOMPILING)
  if(NOT CMAKE_LIBRARY_ARCHITECTURE)
    message(FATAL_ERROR "TONQUIL_ENGINE_ONLY cross builds need CMAKE_LIBRARY_ARCHITECTURE (see cmake/toolchains/)")
  endif()
  set(_arch ${CMAKE_LIBRARY_ARCHITECTURE})
  foreach(module core imgproc)
    find_library(TONQUIL_OPENCV_${module} opencv_${module} PATHS /usr/lib/${_arch} NO_DEFAULT_PATH REQUIRED)
    add_library(opencv_${module} SHARED IMPORTED)
    set_target_properties(opencv_${module} PROPERTIES
      IMPORTED_LOCATION ${TONQUIL_OPENCV_${module}}
      INTERFACE_INCLUDE_DIRECTORIES "/usr/include/${_arch}/opencv4;/usr/include/opencv4")
  endforeach()
  set_property(TARGET opencv_imgproc PROPERTY INTERFACE_LINK_LIBRARIES opencv_core)
  set(TONQUIL_BENCH OFF)
  if(BUILD_TESTING)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    # (GoogleTest's own build names them GTest::gtest and GTest::gtest_main.)
  endif()
  # The tests' launcher runs them through the emulator.
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " TONQUIL_TEST_EMULATOR)
else()
  find_package(OpenCV 4 REQUIRED COMPONENTS core imgproc OPTIONAL_COMPONENTS imgcodecs)
  if(BUILD_TESTING)
    find_package(GTest REQUIRED)
  endif()
  if(NOT TARGET opencv_imgcodecs)
    set(TONQUIL_BENCH OFF)
  endif()
endif()
