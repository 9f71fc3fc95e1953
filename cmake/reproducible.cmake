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
    # Each function and datum in a section of its own, and the sections that
    # nothing calls left out of the program. The static C++ runtime brings
    # whole objects for one function each (std::__throw_* brings every
    # exception class, these the copy-on-write string, random_device, the
    # demangler and a printf with floating point): a third of the Windows
    # program was code that nothing calls.
    target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_options(${target} PRIVATE -Wl,--gc-sections)
    endif()
    if(WIN32 AND type STREQUAL "EXECUTABLE")
      # The linker would stamp the PE header with the time of the link.
      target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp)
    endif()
  endforeach()
endfunction()
