# The Debian package, made by `cpack -G DEB` in the release build (or
# `cmake --workflow --preset package`). Its dependencies are worked out from
# the program's shared libraries by dpkg-shlibdeps (Debian: dpkg-dev).
set(CPACK_PACKAGE_NAME kuvero)
set(CPACK_PACKAGE_VENDOR "The Kuvero developers")
set(CPACK_PACKAGE_CONTACT "The Kuvero developers <kuvero@invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "worm game on the text screen of a PC")
set(CPACK_PACKAGE_DESCRIPTION
    "Steer the worm across a walled field, eat apples to grow and to score, and keep\n"
    "off the walls and your own tail, in four modes. The nine best scores are kept\n"
    "in a table. The game plays in a terminal or in a window that looks like the\n"
    "PC's text screen, with the PC speaker's effects through the sound card, and it\n"
    "records, replays and checks games.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

include(CPack)
