# The build's layering. Every subsystem folder is one static library whose include interface holds
# its own folder and nothing else, so a header of another subsystem resolves only through a DEPS
# entry: an include against the layering is a compile error, not a convention.

# Warnings for our own code (never for the system's headers); fatal only with ORVL_WERROR.
set(ORVL_OWN_WARNINGS -Wshadow -Wconversion)

# orv_include_folder(TARGET SCOPE DIR [AS PREFIX]): makes "PREFIX/<name of DIR>/x.h" (or
# "<name of DIR>/x.h" without AS) resolve to DIR/x.h for TARGET, through a folder of links of its
# own in the build tree.
function(orv_include_folder target scope dir)
  cmake_parse_arguments(A "" "AS" "" ${ARGN})
  get_filename_component(leaf ${dir} NAME)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  set(link_dir ${root})
  if(A_AS)
    set(link_dir ${root}/${A_AS})
  endif()
  file(MAKE_DIRECTORY ${link_dir})
  file(CREATE_LINK ${dir} ${link_dir}/${leaf} SYMBOLIC)
  target_include_directories(${target} ${scope} ${root})
endfunction()

# orv_subsystem(NAME [DEPS ...] [EXCLUDE file ...]): a static library from every .cpp/.c in the
# calling folder but the EXCLUDEd ones. DEPS are public: their headers are part of this library's
# interface, and dependents get them too.
if(NOT TARGET orv_all)
  add_library(orv_all INTERFACE)  # everything, for the benchmarks and fuzz targets
endif()
function(orv_subsystem name)
  cmake_parse_arguments(A "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(x ${A_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${x})
  endforeach()
  add_library(${name} STATIC ${srcs})
  orv_include_folder(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS} Threads::Threads)
  target_compile_options(${name} PRIVATE ${ORVL_OWN_WARNINGS})
  target_link_libraries(orv_all INTERFACE ${name})
endfunction()
