# The build's layering. Every subsystem folder is one static library whose include interface holds
# its own folder and nothing else, so a header of another subsystem resolves only through a
# declared dependency (or a PUBLIC one of those): an include against the layering is a compile
# error, not a convention.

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

# What each subsystem may depend on: the subsystems its step of the order of building needs,
# directly or through those. A link against the order stops the configuration.
set(ORVL_BENEATH_orv_core "")
set(ORVL_BENEATH_orv_effects orv_core)
set(ORVL_BENEATH_orv_sound orv_core orv_effects)
set(ORVL_BENEATH_orv_settings orv_core orv_effects)
set(ORVL_BENEATH_orv_toolkit orv_settings ${ORVL_BENEATH_orv_settings})
set(ORVL_BENEATH_orv_editor orv_core orv_effects orv_sound orv_settings orv_toolkit)
set(ORVL_BENEATH_orv_dialogs orv_editor ${ORVL_BENEATH_orv_editor})
set(ORVL_BENEATH_orv_crash orv_dialogs ${ORVL_BENEATH_orv_dialogs})
set(ORVL_BENEATH_orv_selftest orv_core orv_effects orv_sound orv_settings)
if(NOT TARGET orv_all)
  add_library(orv_all INTERFACE)  # everything, for the benchmarks and fuzz targets
endif()
# orv_subsystem(NAME [PUBLIC dep ...] [PRIVATE dep ...] [EXCLUDE file ...]): a static library from
# every .cpp/.c in the calling folder but the EXCLUDEd ones. A PUBLIC dependency is one whose
# headers this library's own headers include: dependents reach it too. Every other one is PRIVATE:
# linked, but its headers stay out of the dependents' reach.
function(orv_subsystem name)
  cmake_parse_arguments(A "" "" "PUBLIC;PRIVATE;EXCLUDE" ${ARGN})
  if(A_UNPARSED_ARGUMENTS)
    list(JOIN A_UNPARSED_ARGUMENTS " " loose)
    message(FATAL_ERROR "${name}: \"${loose}\" stands under no keyword (PUBLIC, PRIVATE or EXCLUDE)")
  endif()
  foreach(dep ${A_PUBLIC} ${A_PRIVATE})
    if(dep MATCHES "^orv_" AND NOT dep STREQUAL "orv_build_info" AND NOT dep IN_LIST ORVL_BENEATH_${name})
      message(FATAL_ERROR "${name} must not depend on ${dep}, which is not beneath it in the order of building")
    endif()
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(x ${A_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${x})
  endforeach()
  add_library(${name} STATIC ${srcs})
  orv_include_folder(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_PUBLIC} Threads::Threads PRIVATE ${A_PRIVATE})
  target_compile_options(${name} PRIVATE ${ORVL_OWN_WARNINGS})
  target_link_libraries(orv_all INTERFACE ${name})
endfunction()
