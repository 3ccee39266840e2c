# The Debian package of the program (cpack -G DEB in a build directory): what `cmake --install`
# puts in place (app/CMakeLists.txt: the binary, the desktop entry, the AppStream metainfo, the
# icons), the manual page, and the package's copyright and changelog. Its dependencies are
# computed from the binary by dpkg-shlibdeps; the fonts that stand in for the window's fonts are
# recommended. scripts/test-package.sh builds, validates, installs and tries it.
if(NOT TAPWRIGHT_BUILD_GUI OR NOT UNIX OR APPLE)
  return()
endif()

include(GNUInstallDirs)

set(TAPWRIGHT_PACKAGE_NAME tapwright)
set(TAPWRIGHT_MAINTAINER "Norvane <tapwright@norvane.example>")
set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging/linux)

# Debian wants the changelog and the manual page compressed reproducibly (no name, no time stamp
# in the gzip header).
set(compressed_dir ${CMAKE_CURRENT_BINARY_DIR}/packaging)
set(changelog_gz ${compressed_dir}/changelog.gz)
set(manual_gz ${compressed_dir}/tapwright.1.gz)
foreach(pair "changelog;${changelog_gz}" "tapwright.1;${manual_gz}")
  list(GET pair 0 source)
  list(GET pair 1 output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${compressed_dir}
    COMMAND sh -c "gzip -9 -n -c \"$0\" > \"$1\"" ${packaging_dir}/${source} ${output}
    DEPENDS ${packaging_dir}/${source}
    VERBATIM)
endforeach()
add_custom_target(tapwright_package_docs ALL DEPENDS ${changelog_gz} ${manual_gz})

# A native package (no Debian revision): its changelog is changelog.gz, not changelog.Debian.gz.
install(FILES ${packaging_dir}/copyright ${changelog_gz}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${TAPWRIGHT_PACKAGE_NAME})
install(FILES ${manual_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging_dir}/tapwright.lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${TAPWRIGHT_PACKAGE_NAME})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TAPWRIGHT_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Norvane")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TAPWRIGHT_MAINTAINER})
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.norvane.example/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "automatic mouse clicker for the X11 desktop")
# The first line is the summary above; CPack indents these lines and turns the empty one into
# the " ." that separates paragraphs.
set(CPACK_PACKAGE_DESCRIPTION
  "Tapwright clicks the mouse automatically: a set number of clicks of the left,
middle or right button wherever the pointer stands, with a set wait after each
click and, optionally, a pause after every so many clicks, of a fixed length or
drawn at random from a list of delays.

F2 pressed in any program starts a run after a countdown of three seconds;
Escape pressed anywhere stops it. Progress shows in the window and in its
task-bar title. The program reads and writes no files, keeps no settings and
uses no network.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TAPWRIGHT_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${CPACK_PACKAGE_HOMEPAGE_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation, fonts-comic-neue")

include(CPack)
