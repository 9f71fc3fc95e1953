# The version for the resources and the tests, and the settings that make the
# shipped program the same bytes wherever and whenever it is built.

set(PERMINA_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/permina_version.h.in ${PERMINA_GENERATED_DIR}/permina_version.h @ONLY)

# permina_release_settings(<targets...>): for the builds that packages are made
# from (not the sanitizer and fuzzing ones).
function(permina_release_settings)
  if(PERMINA_SANITIZE OR PERMINA_FUZZ OR MSVC)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    # -g keeps debug information in the build tree's copy (the packages are
    # stripped; -g changes no code). The prefix map keeps the folder of the
    # checkout out of the objects: paths start at the source tree.
    target_compile_options(${target} PRIVATE -g -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)
    get_target_property(type ${target} TYPE)
    if(WIN32 AND type STREQUAL "EXECUTABLE")
      # The linker would stamp the PE header with the time of the link.
      target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp)
    endif()
  endforeach()
endfunction()
