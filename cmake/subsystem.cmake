# orv_subsystem(NAME [DEPS ...]): a static library from every .cpp/.c in the calling folder
# (core/main.cpp excluded: it is the executable's own), linked into orv_all.
if(NOT TARGET orv_all)
  add_library(orv_all INTERFACE)
endif()
function(orv_subsystem name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/core/main\\.cpp$")
  add_library(${name} STATIC ${srcs})
  target_link_libraries(${name} PUBLIC ${A_DEPS} Threads::Threads)
  target_link_libraries(orv_all INTERFACE ${name})
endfunction()
