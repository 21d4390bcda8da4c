# Every third-party library comes from Debian's packages (scripts/apt-packages.txt).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
pkg_check_modules(IDN2 REQUIRED IMPORTED_TARGET libidn2)

if(QM_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/Embed.cmake)

# The self-updater: HTTPS with libcurl, minisign signatures with libsodium, SHA-256 with OpenSSL.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
find_package(OpenSSL REQUIRED)
# HTTP servers: the stand-in runtime, and loopback servers in the tests.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)
if(QM_BUILD_GTK)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 libsoup-3.0)
  # The probe of the display's GL renderer, over connections of its own.
  pkg_check_modules(DISPLAY_GL REQUIRED IMPORTED_TARGET egl x11 wayland-client)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/EmbedAssets.cmake)
