# Build helpers shared by every module. A module is a static library named quillory_<name>
# whose sources sit in desktop-app/src/<name>; its tests are one GoogleTest program in
# desktop-app/tests/<name>.

# Warnings are errors for our own code only; libraries come in as system headers.
function(quillory_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers)
endfunction()

function(quillory_optional_subdirectory dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endfunction()

# quillory_module(<name> [SOURCES ...] [DEPS ...] [PUBLIC_DEPS ...])
# Without SOURCES, every .cpp in the module's folder (and its subfolders) is built.
function(quillory_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  if(NOT M_SOURCES)
    file(GLOB_RECURSE M_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(quillory_${name} STATIC ${M_SOURCES})
  # Headers are included as "<module>/<file>.h" from desktop-app/src.
  target_include_directories(quillory_${name} PUBLIC ${QUILLORY_SRC_DIR})
  target_link_libraries(quillory_${name} PUBLIC ${M_PUBLIC_DEPS} PRIVATE ${M_DEPS})
  quillory_warnings(quillory_${name})
endfunction()

# quillory_test_suite(<name> [SOURCES ...] [DEPS ...])
# Without SOURCES, every *_test.cpp in the suite's folder is built into one program.
function(quillory_test_suite name)
  if(NOT QUILLORY_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT T_SOURCES)
    file(GLOB_RECURSE T_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  endif()
  add_executable(quillory_${name}_tests ${T_SOURCES})
  target_link_libraries(quillory_${name}_tests PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(quillory_${name}_tests PRIVATE ${QUILLORY_SRC_DIR} ${QUILLORY_TESTS_DIR})
  quillory_warnings(quillory_${name}_tests)
  gtest_discover_tests(quillory_${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
                       PROPERTIES TIMEOUT 120)
endfunction()

# quillory_benchmark(<name> SOURCES ... [DEPS ...])
function(quillory_benchmark name)
  if(NOT QUILLORY_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${B_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${B_DEPS} benchmark::benchmark Threads::Threads)
  target_include_directories(bench_${name} PRIVATE ${QUILLORY_SRC_DIR})
  quillory_warnings(bench_${name})
endfunction()
