# The installed layout (`cmake --install`) and the Debian package built from it (CPack,
# `cmake --build --preset release --target package`).
#
# <prefix>/lib/<slug>/          the shell, the runtime and the runtime's keeper, side by side: the
#                               shell starts the runtime under its keeper from the folder of its
#                               own executable, and an update's installer gets that folder as its
#                               --install-dir
# <prefix>/bin/<slug>           a relative link to the shell, so that it is on the PATH
# <prefix>/share/applications/  the desktop entry, named after the application identifier
# <prefix>/share/icons/hicolor/ the icon at 32, 128, 256 and 512 pixels and as SVG
# <prefix>/share/metainfo/      the AppStream description

include(GNUInstallDirs)

file(READ ${PROJECT_SOURCE_DIR}/product.config.json QM_PRODUCT_JSON)
string(JSON QM_PRODUCT_NAME GET ${QM_PRODUCT_JSON} productName)
string(JSON QM_SLUG GET ${QM_PRODUCT_JSON} slug)
string(JSON QM_APP_ID GET ${QM_PRODUCT_JSON} appIdentifier)
string(JSON QM_SIDECAR_NAME GET ${QM_PRODUCT_JSON} runtime sidecarName)
string(JSON QM_USER_AGENT GET ${QM_PRODUCT_JSON} web userAgent)
# The homepage is the address the product already names in its web user agent.
string(REGEX MATCH "https://[^) ]+" QM_HOMEPAGE "${QM_USER_AGENT}")

set(QM_PROGRAM_DIR lib/${QM_SLUG})

install(TARGETS quillmere quillmere-runtime quillmere-runtime-keeper RUNTIME DESTINATION ${QM_PROGRAM_DIR})

# A link made once in the build tree and installed as a link; relative, so any prefix works.
set(QM_LINK_DIR ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${QM_LINK_DIR})
file(CREATE_LINK ../${QM_PROGRAM_DIR}/${QM_SLUG} ${QM_LINK_DIR}/${QM_SLUG} SYMBOLIC)
install(FILES ${QM_LINK_DIR}/${QM_SLUG} DESTINATION ${CMAKE_INSTALL_BINDIR})

configure_file(${PROJECT_SOURCE_DIR}/packaging/desktop-entry.desktop.in ${QM_LINK_DIR}/${QM_APP_ID}.desktop @ONLY)
install(FILES ${QM_LINK_DIR}/${QM_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

configure_file(${PROJECT_SOURCE_DIR}/packaging/metainfo.xml.in ${QM_LINK_DIR}/${QM_APP_ID}.metainfo.xml @ONLY)
install(FILES ${QM_LINK_DIR}/${QM_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# icons/128x128@2x.png is the artwork's 256-pixel rendering.
set(QM_ICON_SOURCES 32x32.png 128x128.png 128x128@2x.png 512x512.png)
set(QM_ICON_SIZES 32 128 256 512)
foreach(source size IN ZIP_LISTS QM_ICON_SOURCES QM_ICON_SIZES)
  install(FILES ${PROJECT_SOURCE_DIR}/icons/${source}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${QM_APP_ID}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/icons/quillmere-icon.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${QM_APP_ID}.svg)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QM_SLUG})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop workspace for a local AI agent")
set(CPACK_PACKAGE_DESCRIPTION
  "${QM_PRODUCT_NAME} is a desktop workspace for an AI agent that runs on the user's own
machine: projects are local folders, conversations stream the agent's answers and
tool calls for approval, and a resource pane browses, edits and previews the
project's files and web pages.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QM_PRODUCT_NAME} developers <developers@${QM_SLUG}.app>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QM_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The runtime opens files and addresses in the user's own programs through xdg-open; the engine records
# voice input only with GStreamer's transcoding bin and AAC encoder.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, gstreamer1.0-plugins-bad")
include(CPack)
