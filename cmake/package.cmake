# What a release ships. On Linux: install rules and the Debian package
# (cpack); on Windows: the zip of the stripped program and its README
# (target dist_zip). `make dist` runs both and collects them in dist/.
# The file names and the package version come from the project version.
if(PERMINA_SANITIZE OR PERMINA_FUZZ)
  return()
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(package_dir ${CMAKE_BINARY_DIR}/package)
set(readme_title "permina（ペルミナ） ${PROJECT_VERSION}")

if(WIN32)
  set(stage ${package_dir}/stage)
  set(zip ${package_dir}/permina-${PROJECT_VERSION}-windows-x86_64.zip)
  # Not part of ALL (make dist builds it by name), and then packs anew each
  # time: SOURCE_DATE_EPOCH, which gives the members' time, may change with no
  # input file changing.
  add_custom_target(dist_zip
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} ${zip}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
    COMMAND ${CMAKE_STRIP} --strip-all -o ${stage}/permina.exe $<TARGET_FILE:permina>
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/pe_header.py fix ${stage}/permina.exe
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/readme_text.py --windows
            --title ${readme_title} --version ${PROJECT_VERSION} ${PROJECT_SOURCE_DIR}/README.md ${stage}/README.txt
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/make_zip.py ${zip}
            ${stage}/permina.exe:755 ${stage}/README.txt:644
    BYPRODUCTS ${zip}
    COMMENT "Packing ${zip}"
    VERBATIM)
  add_dependencies(dist_zip permina)
  return()
endif()

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

# The documents of the package, compressed as Debian wants them (gzip -9, and
# -n: no name and no time in the header).
set(doc ${PERMINA_GENERATED_DIR}/doc)
# The release date is that of SOURCE_DATE_EPOCH (the last commit, set by the
# Makefile); string(TIMESTAMP) reads it, or takes the present time without it.
string(TIMESTAMP weekday "%w" UTC)
string(TIMESTAMP month "%m" UTC)
math(EXPR month "${month} - 1")
# Names in English whatever the locale, as Debian changelogs want them.
set(weekdays Sun Mon Tue Wed Thu Fri Sat)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET weekdays ${weekday} weekday)
list(GET months ${month} month)
string(TIMESTAMP day "%d" UTC)
string(TIMESTAMP rest "%Y %H:%M:%S" UTC)
string(TIMESTAMP RELEASE_DAY "%Y-%m-%d" UTC)
set(CHANGELOG_DATE "${weekday}, ${day} ${month} ${rest} +0000")  # RFC 5322, as Debian changelogs
# The project's role address; packaging/copyright names the same.
set(PACKAGE_MAINTAINER "permina maintainers <maintainers@permina.jp>")
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${doc}/changelog @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/permina.1.in ${doc}/ja/permina.1 @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/permina.en.1.in ${doc}/permina.1 @ONLY)

set(doc_outputs ${doc}/changelog.gz ${doc}/permina.1.gz ${doc}/ja/permina.1.gz ${doc}/README.gz)
add_custom_command(OUTPUT ${doc_outputs}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/readme_text.py
          --title ${readme_title} --version ${PROJECT_VERSION} ${PROJECT_SOURCE_DIR}/README.md ${doc}/README
  COMMAND gzip -n -9 -f -k ${doc}/changelog ${doc}/permina.1 ${doc}/ja/permina.1 ${doc}/README
  DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/tools/readme_text.py
          ${doc}/changelog ${doc}/permina.1 ${doc}/ja/permina.1
  VERBATIM)
add_custom_target(package_doc ALL DEPENDS ${doc_outputs})

include(GNUInstallDirs)
install(TARGETS permina RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Stripped as dh_strip strips Debian's own programs: also without the
# compilers' .comment notes, which lintian calls unneeded (cpack's strip keeps them).
install(CODE "execute_process(COMMAND ${CMAKE_STRIP} --remove-section=.comment --remove-section=.note
                              --strip-unneeded \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/permina
                              COMMAND_ERROR_IS_FATAL ANY)")
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME permina)
install(FILES ${doc}/README.gz ${doc}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The English page for every locale, the Japanese one where man finds it for
# a Japanese locale.
install(FILES ${doc}/permina.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${doc}/ja/permina.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/ja/man1)

# cpack builds the target preinstall first, which would otherwise build every
# test; `make dist` builds permina and package_doc itself.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME permina)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${package_dir})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "school grade of a child in each Japanese school year")
# Lines under 80 columns, as Debian wants them; cpack keeps the line breaks.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "For a child's birth date, typed as a western date or as a date of the"
  "Reiwa, Heisei or Showa era, permina shows in a table which nursery class"
  "or school grade the child is in for every Japanese school year, from the"
  "present one up to the third year of high school. It speaks Japanese.")
set(CPACK_STRIP_FILES ON)
# Directories get these modes whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # permina_VERSION_amd64.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # Depends: the libc6 that the program needs
include(CPack)
