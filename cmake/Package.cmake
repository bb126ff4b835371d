# `make package`: the Debian package kvquillon_<version>_amd64.deb in the
# build folder, made by CPack from the install rules. Its version is the
# programs' own (Version.cmake), read again when the package is made, so the
# package never names another build than the one it holds.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvquillon)
set(CPACK_PACKAGE_VENDOR "KV Quillon developers")
set(CPACK_PACKAGE_CONTACT "KV Quillon developers <kvquillon@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer and editor of river, rain and weather station data")
set(CPACK_PACKAGE_DESCRIPTION
    "KV Quillon is a desktop program for the people who run networks of river
gauges, rain gauges and weather stations. It reads a folder of Ombrix2 binary
data files or a station database (SQLite, PostgreSQL, ODBC), shows stations
and sensors in a tree, and shows their values as a graph, as a list at any
interval and as interval statistics. In a database it corrects, offsets or
deletes values and takes corrections back; it imports, exports, prints and
filters. kvq, its command-line tool, does every view's work without a
display.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY kvquillon)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# the Qt SQL drivers are loaded at run time: dpkg-shlibdeps cannot see them
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libqt6sql6-psql")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libqt6sql6-odbc, gnome-keyring | kwalletmanager")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackVersion.cmake)
file(WRITE ${CMAKE_BINARY_DIR}/CPackVersion.cmake
     "include(${PROJECT_SOURCE_DIR}/cmake/Version.cmake)\n"
     "kvq_full_version(version \"${PROJECT_VERSION}\" \"${PROJECT_SOURCE_DIR}\")\n"
     "set(CPACK_PACKAGE_VERSION \"\${version}\")\n"
     "set(CPACK_DEBIAN_PACKAGE_VERSION \"\${version}\")\n")
include(CPack)
