# Every third-party library comes from a Debian 12 package (scripts/install-deps.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3.0 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)

pkg_check_modules(LIBEVENT_CORE REQUIRED IMPORTED_TARGET libevent_core)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(SIMDJSON REQUIRED IMPORTED_TARGET simdjson)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(LIBPLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)

# Standalone Asio is header-only; include it only in sources, never in widely used headers.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(nimbra_asio INTERFACE)
target_include_directories(nimbra_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
# Asio picks aligned_alloc or operator new for its handler memory depending on whether a standard
# header came before it in the translation unit; memory recycled across units then meets the other
# deallocator (AddressSanitizer reports alloc-dealloc-mismatch). One choice for every unit.
target_compile_definitions(nimbra_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED ASIO_DISABLE_STD_ALIGNED_ALLOC)
target_link_libraries(nimbra_asio INTERFACE Threads::Threads)

if(NIMBRA_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(NIMBRA_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# The window and the application model (Qt 6.4 from Debian). Only app/ and ui/ use Qt; platform/
# and records/ may use QtCore at most; engine/ never.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Svg DBus Concurrent Network)
if(NIMBRA_BUILD_TESTS)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
endif()
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
