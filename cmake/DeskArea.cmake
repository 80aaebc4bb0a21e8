# corv_desk_area(<library> LIBS <libs...>)
# A desk area's plain library (no Qt). Every piece of work on the area lists its
# sources in a fragment of its own beside the area's CMakeLists.txt (*.cmake),
# appending to AREA_SOURCES and, where it needs more, to AREA_LIBS. The library
# exists once some fragment gives it sources.
function(corv_desk_area name)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  set(AREA_SOURCES)
  set(AREA_LIBS)
  file(GLOB _fragments CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  foreach(_f IN LISTS _fragments)
    include(${_f})
  endforeach()
  if(AREA_SOURCES)
    add_library(${name} STATIC ${AREA_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_LIBS} ${AREA_LIBS})
  endif()
endfunction()
