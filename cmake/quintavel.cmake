# quintavel_library(NAME) makes the static library quintavel-NAME from libs/NAME/src and, when
# tests are on, its test programs:
#   tests/*.cpp           -> quintavel-NAME-tests          (fast, no external programs)
#   tests/external/*.cpp  -> quintavel-NAME-external-tests (labelled `external`: need FFmpeg,
#                                                           Ghostscript or LibreOffice)
# Every *.cpp below src/ is compiled; add link dependencies with target_link_libraries.
function(quintavel_library name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  set(target quintavel-${name})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                         PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
endfunction()

# quintavel_tests(NAME LIBS...) adds the test programs of the library NAME, linked with LIBS. Their
# tests are named NAME.Suite.Test, so `ctest -R '^NAME\.'` runs one library's tests. Listing a
# program's tests may take a while where it starts slowly (sanitizer builds, a loaded machine).
function(quintavel_tests name)
  if(NOT QUINTAVEL_TESTS)
    return()
  endif()
  file(GLOB fast CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  file(GLOB external CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/external/*.cpp)
  if(fast)
    add_executable(quintavel-${name}-tests ${fast})
    target_link_libraries(quintavel-${name}-tests PRIVATE ${ARGN} quintavel-testsupport GTest::gtest_main GTest::gmock)
    gtest_discover_tests(quintavel-${name}-tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_PREFIX "${name}."
                         PROPERTIES LABELS fast ENVIRONMENT "QUINTAVEL_TEST_SOURCE=${PROJECT_SOURCE_DIR}")
  endif()
  if(external)
    add_executable(quintavel-${name}-external-tests ${external})
    target_link_libraries(quintavel-${name}-external-tests PRIVATE ${ARGN} quintavel-testsupport GTest::gtest_main GTest::gmock)
    gtest_discover_tests(quintavel-${name}-external-tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_PREFIX "${name}."
                         PROPERTIES LABELS external ENVIRONMENT "QUINTAVEL_TEST_SOURCE=${PROJECT_SOURCE_DIR}")
  endif()
endfunction()

add_library(quintavel-testsupport INTERFACE)
target_include_directories(quintavel-testsupport INTERFACE ${PROJECT_SOURCE_DIR}/tests/support/include)

# Adds our warning flags to every target with sources below DIR (recursively).
function(quintavel_apply_warnings dir)
  # Code of others keeps its own warnings.
  if(dir STREQUAL "${PROJECT_SOURCE_DIR}/third_party")
    return()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
    if(QUINTAVEL_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
      # GCC 12 at -O3 reports `"literal" + std::string` as an overlapping copy (a known false
      # positive of -Wrestrict, gone in GCC 13): keep it visible but not fatal.
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-error=restrict)
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    quintavel_apply_warnings(${subdir})
  endforeach()
endfunction()
target_compile_definitions(quintavel-testsupport INTERFACE QUINTAVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# Fuzz programs. Each library with fuzz targets has an option that builds them for a fuzzing engine
# (its fuzz/run.sh turns it on, in a build folder of its own); without it, and with the tests on,
# the same programs are plain ones in the normal build, run over their seeds by CTest so that they
# keep compiling and keep running clean.
#
# quintavel_fuzz_mode(VAR ENGINE_OPTION LIBFUZZER_OPTION) sets VAR to `afl` or `libfuzzer` when
# ENGINE_OPTION is on (libFuzzer when LIBFUZZER_OPTION is on too), to `plain` when only the tests
# are on, and to nothing when no fuzz program is wanted.
function(quintavel_fuzz_mode var engine_option libfuzzer_option)
  if(${engine_option})
    if(${libfuzzer_option})
      set(${var} libfuzzer PARENT_SCOPE)
    else()
      set(${var} afl PARENT_SCOPE)
    endif()
  elseif(QUINTAVEL_TESTS)
    set(${var} plain PARENT_SCOPE)
  else()
    set(${var} "" PARENT_SCOPE)
  endif()
endfunction()

# quintavel_fuzz_driver(TARGET MODE [COVERED...]) gives the fuzz program TARGET its main() for MODE:
# libFuzzer's; the AFL++ persistent-mode driver of quintavel/fuzz_main.hpp with AFL's runtime, the
# COVERED libraries compiled with trace-pc coverage for its edge map; or the plain one of the same
# header, which runs the files and folders named on its command line.
function(quintavel_fuzz_driver target mode)
  target_link_libraries(${target} PRIVATE quintavel-testsupport)
  if(mode STREQUAL "libfuzzer")
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  elseif(mode STREQUAL "afl")
    find_file(QV_AFL_RUNTIME afl-compiler-rt-64.o PATHS /usr/lib/afl /usr/local/lib/afl REQUIRED)
    foreach(library IN LISTS ARGN)
      target_compile_options(${library} PRIVATE -fsanitize-coverage=trace-pc)
    endforeach()
    target_compile_definitions(${target} PRIVATE QUINTAVEL_FUZZ_MAIN=1)
    target_link_libraries(${target} PRIVATE ${QV_AFL_RUNTIME} dl rt)
  else()
    target_compile_definitions(${target} PRIVATE QUINTAVEL_FUZZ_MAIN=1 QUINTAVEL_FUZZ_PLAIN=1)
  endif()
endfunction()

# quintavel_fuzz_seeds(FIXTURE PROGRAM FOLDER [ARGS...]) adds the test FIXTURE that writes the seeds
# of a library's fuzz programs with PROGRAM FOLDER ARGS... (emptying FOLDER first), as a CTest
# fixture their tests require. Only in the plain mode.
function(quintavel_fuzz_seeds fixture program folder)
  add_test(NAME ${fixture}.clear COMMAND ${CMAKE_COMMAND} -E rm -rf ${folder})
  add_test(NAME ${fixture} COMMAND ${program} ${folder} ${ARGN})
  set_tests_properties(${fixture}.clear PROPERTIES LABELS fast FIXTURES_SETUP ${fixture}.clear)
  set_tests_properties(${fixture} PROPERTIES LABELS fast FIXTURES_SETUP ${fixture}
                                             FIXTURES_REQUIRED ${fixture}.clear)
endfunction()

# quintavel_fuzz_test(NAME PROGRAM [FIXTURE SEEDS_FIXTURE] INPUTS...) adds the test NAME that runs the
# plain fuzz program PROGRAM over INPUTS (files or folders).
function(quintavel_fuzz_test name program)
  cmake_parse_arguments(arg "" "FIXTURE" "" ${ARGN})
  add_test(NAME ${name} COMMAND ${program} ${arg_UNPARSED_ARGUMENTS})
  set_tests_properties(${name} PROPERTIES LABELS fast TIMEOUT 300)
  if(arg_FIXTURE)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED ${arg_FIXTURE})
  endif()
endfunction()

# quintavel_reader_fuzz_targets(PREFIX LIBRARY SOURCE MODE READER...) adds one fuzz program
# PREFIX-READER per reader, built from SOURCE with FUZZ_READER naming the reader, linked with
# LIBRARY and given the driver of MODE (see quintavel_fuzz_driver; LIBRARY is the one covered).
function(quintavel_reader_fuzz_targets prefix library source mode)
  foreach(reader IN LISTS ARGN)
    set(target ${prefix}-${reader})
    add_executable(${target} ${source})
    target_compile_definitions(${target} PRIVATE FUZZ_READER="${reader}")
    target_link_libraries(${target} PRIVATE ${library})
    quintavel_fuzz_driver(${target} ${mode} ${library})
  endforeach()
endfunction()
