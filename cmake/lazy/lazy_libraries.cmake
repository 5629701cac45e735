# quintavel_lazy_libraries(PROGRAM NAME...) loads the shared libraries NAME... (as in -lNAME) of
# PROGRAM on the first call of one of their functions instead of at every start: the program gets
# an entry point of its own for every function they export (make_stubs.cmake) and is linked with
# --as-needed, so the libraries drop out of its dependencies as long as it uses nothing of them but
# functions. A library whose data the program uses stays a plain dependency (still correct, only
# not lazy). On other systems than x86-64 Linux, or with QUINTAVEL_LAZY_LIBRARIES=OFF, the program
# is linked as usual.
option(QUINTAVEL_LAZY_LIBRARIES "Load the large libraries of the command-line program on first use" ON)
set(QV_LAZY_DIR ${CMAKE_CURRENT_LIST_DIR})

function(quintavel_lazy_libraries program)
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
  endif()
  # Only the libraries the program calls become its dependencies.
  target_link_options(${program} PRIVATE LINKER:--as-needed)
  if(NOT QUINTAVEL_LAZY_LIBRARIES OR NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" OR NOT CMAKE_NM OR NOT CMAKE_READELF
     OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
  endif()
  set(files "")
  foreach(name IN LISTS ARGN)
    find_library(QV_LAZY_LIBRARY_${name} NAMES ${name})
    if(QV_LAZY_LIBRARY_${name} MATCHES "\\.so(\\.[0-9.]+)?$")  # shared libraries only
      list(APPEND files ${QV_LAZY_LIBRARY_${name}})
    endif()
  endforeach()
  # The entry points are assembly: the caller's directory enables ASM (enable_language(ASM)).
  get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
  if(NOT files OR NOT "ASM" IN_LIST languages)
    return()
  endif()
  list(JOIN files "|" joined)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${program}-lazy-libraries.S)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DREADELF=${CMAKE_READELF} -DLIBRARIES=${joined} -DOUTPUT=${output}
                             -P ${QV_LAZY_DIR}/make_stubs.cmake
                     DEPENDS ${QV_LAZY_DIR}/make_stubs.cmake ${files}
                     COMMENT "Writing the lazy entry points of ${program}" VERBATIM)
  target_sources(${program} PRIVATE ${output})
  # qv_lazy_resolve
  target_link_libraries(${program} PRIVATE quintavel-platform ${CMAKE_DL_LIBS})
  set_property(TARGET ${program} PROPERTY QUINTAVEL_LAZY_LIBRARIES ON)
endfunction()
