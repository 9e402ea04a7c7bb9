# The Debian package of the installed program (`cpack -G DEB` in the build folder): what
# `cmake --install` lays down, with the libraries it links found by dpkg-shlibdeps, and the
# fonts its pages draw with, which no library pulls in: the colour emoji of the task card's
# badges, the pill's attachments and the reminders' notifications, and the CJK faces for
# Chinese, Japanese and Korean text.
set(BRISKLET_FONT_PACKAGES "fonts-noto-color-emoji, fonts-noto-cjk")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brisklet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Answers about whatever is on your screen")
set(CPACK_PACKAGE_CONTACT "brisklet <support@brisklet.app>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${BRISKLET_FONT_PACKAGES}")
include(CPack)
