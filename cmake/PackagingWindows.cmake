# The Windows program's zip and installer (cpack in a build directory of the windows-qt preset):
# both carry the folder that cmake/WindowsDeploy.cmake lays out. The installer (NSIS) puts it
# under Program Files\Tapwright with a Start-menu entry and an uninstaller, and runs silently
# with /S.
if(NOT WIN32 OR NOT TAPWRIGHT_BUILD_GUI)
  return()
endif()

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_NAME Tapwright)
set(CPACK_PACKAGE_VENDOR "Norvane")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tapwright v2.2 by Norvane: automatic mouse clicker")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.norvane.example/")
set(CPACK_PACKAGE_FILE_NAME tapwright-${PROJECT_VERSION}-windows-x64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Tapwright)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Tapwright)
# The installer's licence page: the GNU GPL, which the user accepts before installing.
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# The Start-menu entry: tapwright.exe, named as the program is.
set(CPACK_PACKAGE_EXECUTABLES tapwright "Tapwright")
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)

set(CPACK_NSIS_PACKAGE_NAME "Tapwright v2.2 by Norvane")
set(CPACK_NSIS_DISPLAY_NAME "Tapwright v2.2 by Norvane")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_INSTALLED_ICON_NAME tapwright.exe)
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/app/tapwright.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/app/tapwright.ico)
set(CPACK_NSIS_URL_INFO_ABOUT ${CPACK_PACKAGE_HOMEPAGE_URL})
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# A 64-bit program: a 64-bit installer that installs into the 64-bit Program Files (makensis
# builds 32-bit stubs unless told otherwise).
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
set(CPACK_NSIS_MODIFY_PATH OFF)

include(CPack)
