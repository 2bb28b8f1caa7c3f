# oskaran_library(<target> <folder> [SOURCES <files>...] [USES <folders>...])
#
# The library of one folder of src/: its sources, and the folders whose
# libraries it builds on, which it links. A header of the tree included from
# any other folder fails the build (check_includes.cmake), so the folders
# keep pointing one way. A library without sources is header-only.
function(oskaran_library target folder)
  cmake_parse_arguments(arg "" "" "SOURCES;USES" ${ARGN})
  set(root ${PROJECT_SOURCE_DIR}/src)
  set(used_targets "")
  foreach(use IN LISTS arg_USES)
    get_property(used GLOBAL PROPERTY OSKARAN_LIBRARY_OF_${use})
    if(NOT used)
      message(FATAL_ERROR "${target}: no library for src/${use} (declare it first)")
    endif()
    list(APPEND used_targets ${used})
  endforeach()
  set_property(GLOBAL PROPERTY OSKARAN_LIBRARY_OF_${folder} ${target})

  list(TRANSFORM arg_SOURCES PREPEND ${root}/${folder}/)
  if(arg_SOURCES)
    add_library(${target} STATIC ${arg_SOURCES})
    target_include_directories(${target} PUBLIC ${root})
    target_link_libraries(${target} PUBLIC ${used_targets})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${root})
    target_link_libraries(${target} INTERFACE ${used_targets})
  endif()

  file(GLOB checked CONFIGURE_DEPENDS ${root}/${folder}/*.h ${root}/${folder}/*.cpp)
  if(folder STREQUAL "platform")
    file(GLOB native CONFIGURE_DEPENDS ${root}/platform/posix/* ${root}/platform/win32/*)
    list(APPEND checked ${native})
  endif()
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/includes/${target}.checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSRC_ROOT=${root} -DFOLDER=${folder} "-DUSES=${arg_USES}"
            "-DSOURCES=${checked}" -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    DEPENDS ${checked} ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    COMMENT "Checking the includes of src/${folder}" VERBATIM)
  add_custom_target(${target}_includes DEPENDS ${stamp})
  add_dependencies(${target} ${target}_includes)
endfunction()
