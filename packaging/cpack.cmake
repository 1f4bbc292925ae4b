# SPDX-License-Identifier: GPL-3.0-or-later
# The packages users install: a Debian package from the release preset (cpack -G DEB), a
# portable zip and an installer from windows-release (cpack -G "ZIP;NSIS"); every name and number
# comes from project().
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VENDOR "The Orvane developers")
set(CPACK_PACKAGE_CONTACT "The Orvane developers <developers@orvane.app>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://orvane.app)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Lines of at most 80 characters, as the package's long description shows them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Orvane takes over the thermal control of gaming laptops whose firmware offers"
  "the WMI class DOVOWmiMethodFunction. It shows GPU and CPU temperatures and fan"
  "speeds, switches the firmware between Balanced, G mode and Custom with per-fan"
  "boosts, forces G mode when a temperature stays high and lives in the system"
  "tray.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
# The values below reach the packagers as written here.
set(CPACK_VERBATIM_VARIABLES ON)

if(UNIX)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The postinst creates the group that may write the firmware's attributes (addgroup).
set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/linux/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

if(WIN32)
  # The portable copy carries its licence and a short README beside bin\.
  configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/README.txt.in README.txt @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)

  set(CPACK_PACKAGE_FILE_NAME orvane-${PROJECT_VERSION}-windows-x64)
  set(CPACK_PACKAGE_INSTALL_DIRECTORY Orvane)
  set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Orvane)
  set(CPACK_PACKAGE_EXECUTABLES orvane Orvane) # the Start-menu entry
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  set(CPACK_NSIS_DISPLAY_NAME Orvane)
  set(CPACK_NSIS_PACKAGE_NAME Orvane)
  set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/src/windows/orvane.ico)
  set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/src/windows/orvane.ico)
  set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\orvane.exe")
  set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
  # A 64-bit installer for the 64-bit program (Windows' own folders and registry, not the
  # 32-bit views), Unicode so that folders may be named in any language.
  set(CPACK_NSIS_DEFINES "Target amd64-unicode")
  # The log-on task (AUTORUN_TASK_NAME) would start a program that is gone; the user's settings
  # stay.
  set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS
      "nsExec::Exec `\"$SYSDIR\\schtasks.exe\" /Delete /TN ORVANE /F`")
endif()

include(CPack)
