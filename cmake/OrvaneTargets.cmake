# Helpers every module uses to declare its libraries, tests, benchmarks and fuzzers, so that
# warnings, sanitizers and test registration are the same everywhere.

set(ORVANE_WARNINGS -Wall -Wextra -Wno-unused-parameter)

set(ORVANE_SAN_FLAGS "")
if(ORVANE_SANITIZE OR ORVANE_FUZZ)
  list(APPEND ORVANE_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
       -fno-omit-frame-pointer)
endif()
if(ORVANE_TSAN)
  list(APPEND ORVANE_SAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
endif()
if(ORVANE_SAN_FLAGS)
  add_compile_options(${ORVANE_SAN_FLAGS})
  add_link_options(${ORVANE_SAN_FLAGS})
  # The sanitizer and fuzz trees are built from nothing on every CI run, and their instrumented
  # test programs are large: lld links them in a fraction of the time of the default linker.
  # Where lld is missing the default linker does the same job, only slower.
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld ORVANE_HAVE_LLD)
  if(ORVANE_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
# In the fuzz tree every library is built with coverage instrumentation, so a fuzz target gets
# feedback from all the code it reaches, not only from its own entry point.
if(ORVANE_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# orvane_warnings(target): the project's warning set on one target.
function(orvane_warnings target)
  target_compile_options(${target} PRIVATE ${ORVANE_WARNINGS})
endfunction()

# orvane_library(name [SHARED] SOURCES ... [LIBS ...] [INCLUDE dir...])
function(orvane_library name)
  cmake_parse_arguments(A "SHARED" "" "SOURCES;LIBS;INCLUDE" ${ARGN})
  if(A_SHARED)
    add_library(${name} SHARED ${A_SOURCES})
  else()
    add_library(${name} STATIC ${A_SOURCES})
  endif()
  orvane_warnings(${name})
  if(A_INCLUDE)
    target_include_directories(${name} PUBLIC ${A_INCLUDE})
  else()
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  target_link_libraries(${name} PUBLIC ${A_LIBS})
endfunction()

# orvane_test(name SOURCES ... [LIBS ...] [LABELS ...] [ENVIRONMENT ...] [SERIAL] [MAIN lib])
# A GoogleTest program (its main from GoogleTest, or from the library MAIN, such as the widget
# tests' orvane_gui_test_main) whose cases ctest lists one by one when the tests run. The
# ThreadSanitizer tree builds and registers only the programs labelled tsan (the only ones it
# runs); the others stay declared there, outside the default build.
function(orvane_test name)
  if(ORVANE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "SERIAL" "TIMEOUT;MAIN" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  orvane_warnings(${name})
  if(NOT A_MAIN)
    set(A_MAIN GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock ${A_MAIN})
  target_compile_definitions(${name} PRIVATE
      ORVANE_TEST_DATA_DIR="${ORVANE_TEST_DATA_DIR}"
      ORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(ORVANE_TSAN AND NOT "tsan" IN_LIST A_LABELS)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    return()
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set(props TIMEOUT ${A_TIMEOUT})
  if(A_LABELS)
    list(APPEND props LABELS "${A_LABELS}")
  endif()
  if(A_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  list(APPEND A_ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ${props} ENVIRONMENT "${A_ENVIRONMENT}")
endfunction()

# orvane_benchmark(name SOURCES ... [LIBS ...]): a Google Benchmark program; built when the
# library is present and not in sanitizer builds, never run by ctest (numbers under sanitizers
# mean nothing). Run them from the release tree: build/release/bench/<name>.
function(orvane_benchmark name)
  if(ORVANE_FUZZ OR ORVANE_SANITIZE OR ORVANE_TSAN OR NOT TARGET benchmark::benchmark)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  orvane_warnings(${name})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_compile_definitions(${name} PRIVATE ORVANE_TEST_DATA_DIR="${ORVANE_TEST_DATA_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# orvane_fuzzer(name SOURCES ... CORPUS dir [LIBS ...] [SECONDS n]): a libFuzzer target, built
# only in the fuzz tree, and a ctest test that runs it for a bounded time from its committed seed
# corpus (new inputs go to a work folder, so they stay out of the source tree).
function(orvane_fuzzer name)
  if(NOT ORVANE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "CORPUS;SECONDS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  orvane_warnings(${name})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  set_property(GLOBAL APPEND PROPERTY ORVANE_FUZZERS ${name})
  if(NOT A_SECONDS)
    set(A_SECONDS 30)
  endif()
  if(NOT A_CORPUS)
    message(FATAL_ERROR "fuzz target ${name} has no seed corpus")
  endif()
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  # Each run starts from the committed corpus, stops an input that runs over 10 s (a hang leaves
  # a reproducer) and fails when the run fails or when the seeds reach no more coverage than an
  # empty input (the target does not see the code under test). Coverage need not grow in the
  # bounded time: a saturated corpus or a slow machine may find nothing new.
  add_test(NAME ${name}
           COMMAND ${CMAKE_SOURCE_DIR}/cmake/run_fuzzer.sh ${work} $<TARGET_FILE:${name}>
                   -max_total_time=${A_SECONDS} -timeout=10 -rss_limit_mb=1024
                   -print_final_stats=1 ${work} ${A_CORPUS})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()

# A test of the real program under Xvfb: SCRIPT (a .sh beside the CMakeLists) run by bash inside
# xvfb-run with the ARGS; alone (it binds the telephone's fixed ports), labelled x11, TIMEOUT
# seconds (600 unless given: a busy machine only makes its waits longer). Only where xvfb-run
# and every program in REQUIRES are found.
#   orvane_x11_test(NAME SCRIPT file [TIMEOUT s] [REQUIRES program...] ARGS arg...)
find_program(XVFB_RUN xvfb-run)
function(orvane_x11_test name)
  cmake_parse_arguments(X "" "SCRIPT;TIMEOUT" "REQUIRES;ARGS" ${ARGN})
  if(NOT XVFB_RUN OR ORVANE_FUZZ)
    return()
  endif()
  foreach(program ${X_REQUIRES})
    string(TOUPPER "ORVANE_FOUND_${program}" var)
    find_program(${var} ${program})
    if(NOT ${var})
      return()
    endif()
  endforeach()
  if(NOT X_TIMEOUT)
    set(X_TIMEOUT 600)
  endif()
  add_test(NAME ${name}
           COMMAND ${XVFB_RUN} -a -s "-screen 0 1024x768x24"
                   bash ${CMAKE_CURRENT_SOURCE_DIR}/${X_SCRIPT} ${X_ARGS})
  set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE TIMEOUT ${X_TIMEOUT} LABELS x11)
endfunction()
