# The packages users install: a Debian package here (cpack -G DEB in a build of the release
# preset); every name and number comes from project().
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

set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
