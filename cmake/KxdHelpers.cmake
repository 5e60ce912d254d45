# Small helpers shared by the subsystem folders.

# kxd_sources(<file>...): adds library sources (relative to the calling folder) to the
# object library that both the shared library and the internal static library are made of.
function(kxd_sources)
  foreach(f IN LISTS ARGN)
    target_sources(kxd_objects PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
endfunction()

# kxd_add_test(<name> SOURCES <file>... [LIBS <lib>...]): one GoogleTest executable,
# linked with the internal library, its tests discovered by ctest when it runs.
function(kxd_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE kxd_internal GTest::gmock GTest::gtest_main ${T_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# kxd_add_bench(<name> SOURCES <file>... [LIBS <lib>...]): one Google Benchmark program.
function(kxd_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE kxd_internal kxd_bench_common benchmark::benchmark ${B_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# kxd_add_fuzzer(<name> SOURCES <file>... CORPUS <dir> [LIBS <lib>...]): one libFuzzer
# target; .ci/run reads the list in <build>/fuzzers.txt and runs each from its seed corpus.
function(kxd_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE kxd_internal ${F_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  file(APPEND ${CMAKE_BINARY_DIR}/fuzzers.txt
       "${CMAKE_CURRENT_BINARY_DIR}/${name}|${CMAKE_CURRENT_SOURCE_DIR}/${F_CORPUS}\n")
endfunction()
