# SPDX-License-Identifier: GPL-3.0-or-later
# The packages users install: a Debian package from the release preset (cpack -G DEB), a
# portable zip and an installer from windows-release (cpack -G "ZIP;NSIS"); every name and number
# comes from project().
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VENDOR "${ORVANE_VENDOR}")
set(CPACK_PACKAGE_CONTACT "${ORVANE_VENDOR} <developers@orvane.app>")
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
  # Plain pictures with the program's icon in place of the installer tool's own artwork (made
  # once from gaugeIcon.png, as docs/windows.md shows).
  set(CPACK_NSIS_MUI_HEADERIMAGE ${CMAKE_CURRENT_LIST_DIR}/windows/installer-header.bmp)
  set(CPACK_NSIS_MUI_WELCOMEFINISHPAGE_BITMAP ${CMAKE_CURRENT_LIST_DIR}/windows/installer-side.bmp)
  set(CPACK_NSIS_MUI_UNWELCOMEFINISHPAGE_BITMAP ${CMAKE_CURRENT_LIST_DIR}/windows/installer-side.bmp)
  # The GPL asks no one to accept it: it is installed as LICENSE.txt, and the welcome page says so.
  set(CPACK_NSIS_IGNORE_LICENSE_PAGE ON)
  set(CPACK_NSIS_URL_INFO_ABOUT "${CPACK_PACKAGE_HOMEPAGE_URL}")
  set(CPACK_NSIS_HELP_LINK "${CPACK_PACKAGE_HOMEPAGE_URL}")
  # packaging/windows/update.nsh replaces CPack's removal of the installed version, which ran
  # before anything was asked of a running Orvane and took the log-on task with it.
  set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL OFF)
  # A 64-bit installer for the 64-bit program (Windows' own folders and registry, not the
  # 32-bit views), Unicode so that folders may be named in any language.
  string(JOIN "\n" CPACK_NSIS_DEFINES
    "Target amd64-unicode"
    "!define ORVANE_VENDOR \"${CPACK_PACKAGE_VENDOR}\""
    # The wizard's line at the bottom: the program, not the installer tool.
    "BrandingText \"Orvane ${PROJECT_VERSION}\""
    "!define MUI_FINISHPAGE_RUN_TEXT \"Start Orvane\""
    "!define MUI_WELCOMEPAGE_TEXT \"This installs Orvane ${PROJECT_VERSION}. Orvane is free software: you may run, study, share and change it under the GNU General Public License, version 3 or later, which comes with it as LICENSE.txt. $_CLICK\""
    # The page before Install: its text has room for two lines.
    "!define MUI_STARTMENUPAGE_TEXT_TOP \"A running Orvane is ended when you click Install, as Exit in its tray menu ends it (Balanced is left in force), and started again on the last page.\""
    "!include \"${CMAKE_CURRENT_LIST_DIR}/windows/update.nsh\"")
  set(CPACK_NSIS_MUI_FINISHPAGE_RUN orvane.exe) # ticked unless the user unticks it
  set(CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS "Call OrvaneReplaceInstalled")
  # After CPack's own shortcuts and keys: the uninstall entry's keys it lacks, and no Uninstall
  # shortcut in the Start menu (Windows leaves uninstalling to its Settings).
  string(JOIN "\n" CPACK_NSIS_EXTRA_INSTALL_COMMANDS
    "Call OrvaneCompleteUninstallEntry"
    "Delete \"$SMPROGRAMS\\$STARTMENU_FOLDER\\Uninstall.lnk\""
    "Call OrvaneRestart")
  set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "Call un.OrvaneBeforeRemoval")
  # CPack's uninstaller removes the key under the vendor's and leaves the vendor's own, empty;
  # this is the one place of its script that comes after.
  set(CPACK_NSIS_DELETE_ICONS_EXTRA
      "DeleteRegKey /ifempty SHCTX \"Software\\${CPACK_PACKAGE_VENDOR}\"")

  # Signed with the certificate that scripts/build-windows.sh is given (ORVANE_SIGN=ON): the
  # program as staged, the uninstaller before the installer takes it in, the installer last.
  option(ORVANE_SIGN "Sign orvane.exe, the installer and the uninstaller (scripts/lib/sign-windows.sh)" OFF)
  if(ORVANE_SIGN)
    set(CPACK_ORVANE_SIGNER ${PROJECT_SOURCE_DIR}/scripts/lib/sign-windows.sh)
    set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/windows/sign-staged.cmake)
    string(APPEND CPACK_NSIS_DEFINES
      "\n!uninstfinalize 'bash \"${CPACK_ORVANE_SIGNER}\" \"%1\"' = 0"
      "\n!finalize 'bash \"${CPACK_ORVANE_SIGNER}\" \"%1\"' = 0")
  endif()
endif()

include(CPack)
