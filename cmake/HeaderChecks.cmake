# quorvant_check_headers(<name> BASE <include dir> HEADERS <glob>... LIBS <target>...)
# Every header matching the globs (relative to BASE, the directory its users include it from)
# gets a translation unit of its own that includes it and nothing else, twice, so a header that
# leans on what its includer happened to include first, or lacks its include guard, fails the
# build. The units form the object library <name>, built with the project's warnings and only
# what LIBS export. A glob that matches nothing stops the configure: a folder that moved must not
# pass as checked.
function(quorvant_check_headers name)
  cmake_parse_arguments(ARG "" "BASE" "HEADERS;LIBS" ${ARGN})
  if(NOT ARG_BASE OR NOT ARG_HEADERS OR NOT ARG_LIBS)
    message(FATAL_ERROR "quorvant_check_headers(${name}): BASE, HEADERS and LIBS are required")
  endif()
  set(sources "")
  foreach(pattern IN LISTS ARG_HEADERS)
    file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${ARG_BASE} ${ARG_BASE}/${pattern})
    if(NOT headers)
      message(FATAL_ERROR "quorvant_check_headers(${name}): no header matches ${ARG_BASE}/${pattern}")
    endif()
    foreach(header IN LISTS headers)
      string(MAKE_C_IDENTIFIER ${header} stem)
      set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}/${stem}.cpp)
      file(CONFIGURE OUTPUT ${source} CONTENT "#include <${header}>\n#include <${header}>\n")
      list(APPEND sources ${source})
    endforeach()
  endforeach()
  add_library(${name} OBJECT ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} quorvant_options)
endfunction()
