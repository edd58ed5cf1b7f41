# How Shopwarden installs and packages: the four programs in bin/, the desktop entries and
# icons, the help pages, and in share/shopwarden/ the marker that tells an installed copy
# to keep its files in the user's folder, plus the files it seeds that folder with.
# `cmake --install build --prefix DIR` lays it out; `make package` builds the .deb.
include(GNUInstallDirs)

install(TARGETS shopwarden shopwarden-session dbrepair swtable
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(SW_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/shopwarden)
set(SW_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/shopwarden)
file(WRITE ${CMAKE_BINARY_DIR}/packaging/installed
     "Shopwarden is installed here: each user's data lives in $XDG_DATA_HOME/shopwarden.\n")
install(FILES ${CMAKE_BINARY_DIR}/packaging/installed DESTINATION ${SW_SHARE_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/orders/ui/null.html DESTINATION ${SW_SHARE_DIR}/seed)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/shopwarden.desktop
              ${PROJECT_SOURCE_DIR}/packaging/shopwarden-dbrepair.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/icons/shopwarden.svg
              ${PROJECT_SOURCE_DIR}/packaging/icons/shopwarden-dbrepair.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The pages are compiled into the programs; the copy here is for reading without them.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/common/ui/help/
        DESTINATION ${SW_DOC_DIR}/help
        FILES_MATCHING PATTERN "*.html" PATTERN "*.png")
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${SW_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME shopwarden)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
set(CPACK_PACKAGE_VENDOR "Shopwarden")
set(CPACK_PACKAGE_CONTACT "Shopwarden developers <shopwarden@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop back office for an Orvane cart shop")
set(CPACK_PACKAGE_DESCRIPTION "Keeps the shop's orders, customer accounts, letters and store settings in local
Paradox tables, retrieves orders from the cart's script, works orders through their
states, writes and sends letters, and edits the store settings. Includes dbrepair,
shopwarden-session for scheduled retrievals and swtable.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY shopwarden)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so the library scan cannot see them: Qt's window-system plug-ins,
# the TLS back end for HTTPS and SMTP over TLS, and the certificates it checks against.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libssl3, ca-certificates")
set(CPACK_STRIP_FILES ON)
include(CPack)
