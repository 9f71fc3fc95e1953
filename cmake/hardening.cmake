# permina_hardening(<targets...>): the Linux program hardened as Debian hardens
# its own packages: the flags that dpkg-buildflags gives with
# DEB_BUILD_MAINT_OPTIONS=hardening=+all (format checks, fortified string and
# memory functions, stack protector, read-only relocations bound at start, a
# position-independent executable). Written out rather than asked of
# dpkg-buildflags, whose answer carries the build folder and changes with the
# environment: the release must be the same bytes wherever it is built.
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)

function(permina_hardening)
  if(PERMINA_SANITIZE OR PERMINA_FUZZ OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
  endif()
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE -fstack-protector-strong -Wformat -Werror=format-security)
    # _FORTIFY_SOURCE needs optimisation, which every build type but Debug has.
    target_compile_definitions(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)  # -fPIE, and -pie to link
      target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now)
    else()
      # The libraries go into the program alone: -fPIE, not the -fPIC that
      # POSITION_INDEPENDENT_CODE gives them, under which every function may
      # be replaced at load time and so is inlined nowhere (a tenth more
      # instructions for a roster).
      target_compile_options(${target} PRIVATE -fPIE)
    endif()
  endforeach()
endfunction()
