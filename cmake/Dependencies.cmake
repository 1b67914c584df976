# Every library the suite uses, found once here so feature folders only link.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Sql Network Xml Concurrent Test
             SerialPort Multimedia MultimediaWidgets)
# The daily statistics chart.
find_package(Qt6 REQUIRED COMPONENTS Charts)
find_package(Qt6Keychain QUIET)
find_package(PkgConfig REQUIRED)
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle)
pkg_check_modules(HTTPLIB IMPORTED_TARGET cpp-httplib)
# wnserver's HTTP front: a thread pool over epoll, connection limits, streamed bodies.
pkg_check_modules(MICROHTTPD REQUIRED IMPORTED_TARGET libmicrohttpd)
find_package(ZLIB REQUIRED)
# The client registers its own SQL functions on the connections Qt opens (the same system library).
find_package(SQLite3 REQUIRED)
pkg_check_modules(CURL IMPORTED_TARGET libcurl)
pkg_check_modules(ARCHIVE IMPORTED_TARGET libarchive)
pkg_check_modules(LIBZIP IMPORTED_TARGET libzip)
pkg_check_modules(XLSXWRITER IMPORTED_TARGET xlsxwriter)
# .xls workbooks, read only by the helper program wrenxls.
pkg_check_modules(FREEXL IMPORTED_TARGET freexl)
pkg_check_modules(MDB IMPORTED_TARGET libmdb)
pkg_check_modules(PUGIXML IMPORTED_TARGET pugixml)
pkg_check_modules(OPENSSL IMPORTED_TARGET openssl)
find_package(Threads REQUIRED)
if(WREN_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(WREN_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# wren_add_library(name SOURCES ... LINKS ...): a feature folder's static library.
function(wren_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
endfunction()

# wren_add_test(name SOURCES ... LINKS ...): one GoogleTest executable whose
# cases CTest runs one by one, headless.
function(wren_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LINKS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE wren_testsupport ${ARG_LINKS})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
