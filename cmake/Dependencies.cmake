# Every third-party library comes from Debian's packages (scripts/apt-packages.txt).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)

if(QM_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/Embed.cmake)

# The self-updater: HTTPS with libcurl, minisign signatures with libsodium, SHA-256 with OpenSSL.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
find_package(OpenSSL REQUIRED)
if(QM_BUILD_TESTS)
  # Loopback HTTPS servers in the update tests.
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
