# tonquil_add_test(NAME SOURCES files... LIBS targets... [DEPENDS targets...] [TIMEOUT s])
# A GoogleTest executable whose tests run headless: Qt on the offscreen
# platform, a private runtime folder and a private HOME, so that no test
# touches the user's own files or display.
function(tonquil_add_test name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;DEPENDS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  # Test helpers are included by their folder: "host/tests/PreviewFixture.h".
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  target_compile_definitions(${name} PRIVATE
    TONQUIL_BUILD_DIR="${CMAKE_BINARY_DIR}"
    TONQUIL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TONQUIL_SAMPLES_DIR="${TONQUIL_SAMPLES_DIR}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(run_dir ${CMAKE_BINARY_DIR}/test-home/${name})
  file(MAKE_DIRECTORY ${run_dir}/home ${run_dir}/runtime)
  file(CHMOD ${run_dir}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  # The test programs run through a small launcher that sets their
  # environment (gtest_discover_tests would split a list of variables).
  set(launcher ${run_dir}/launch.sh)
  file(WRITE ${launcher} "#!/bin/sh
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR='${run_dir}/runtime'
export HOME='${run_dir}/home'
export XDG_CONFIG_HOME='${run_dir}/home/.config'
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS='suppressions=${CMAKE_SOURCE_DIR}/.ci/lsan.supp'
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS='ignore_noninstrumented_modules=1:die_after_fork=0:second_deadlock_stack=1:suppressions=${CMAKE_SOURCE_DIR}/.ci/tsan.supp'
exec ${TONQUIL_TEST_EMULATOR} \"$@\"
")
  file(CHMOD ${launcher} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${launcher})
  include(GoogleTest)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()

# tonquil_tsan_serial_opencv(<target>): in the ThreadSanitizer build, the
# program (a test, filterhost, or the plug-in bundle they load) runs OpenCV's
# loops on the calling thread (tests/tsan/SerialOpenCV.cpp).
function(tonquil_tsan_serial_opencv name)
  if(TONQUIL_TSAN AND TARGET ${name})
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/tsan/SerialOpenCV.cpp)
    target_link_libraries(${name} PRIVATE opencv_core)
  endif()
endfunction()
