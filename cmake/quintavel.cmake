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

# quintavel_tests(NAME LIBS...) adds the test programs of libs/NAME, linked with LIBS.
function(quintavel_tests name)
  if(NOT QUINTAVEL_TESTS)
    return()
  endif()
  file(GLOB fast CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  file(GLOB external CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/external/*.cpp)
  if(fast)
    add_executable(quintavel-${name}-tests ${fast})
    target_link_libraries(quintavel-${name}-tests PRIVATE ${ARGN} quintavel-testsupport GTest::gtest_main GTest::gmock)
    gtest_discover_tests(quintavel-${name}-tests DISCOVERY_MODE PRE_TEST
                         PROPERTIES LABELS fast ENVIRONMENT "QUINTAVEL_TEST_SOURCE=${PROJECT_SOURCE_DIR}")
  endif()
  if(external)
    add_executable(quintavel-${name}-external-tests ${external})
    target_link_libraries(quintavel-${name}-external-tests PRIVATE ${ARGN} quintavel-testsupport GTest::gtest_main GTest::gmock)
    gtest_discover_tests(quintavel-${name}-external-tests DISCOVERY_MODE PRE_TEST
                         PROPERTIES LABELS external ENVIRONMENT "QUINTAVEL_TEST_SOURCE=${PROJECT_SOURCE_DIR}")
  endif()
endfunction()

add_library(quintavel-testsupport INTERFACE)
target_include_directories(quintavel-testsupport INTERFACE ${PROJECT_SOURCE_DIR}/tests/support/include)
