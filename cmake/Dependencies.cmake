# Dependencies: zlib from Debian's MinGW package, minizip from Debian's zlib sources, and
# GoogleTest from Debian's googletest sources, the last two built here for Windows.

find_library(ZLIB_MINGW_LIBRARY NAMES libz.a z REQUIRED)
find_path(ZLIB_MINGW_INCLUDE_DIR zlib.h REQUIRED)
add_library(zlib_static STATIC IMPORTED GLOBAL)
set_target_properties(zlib_static PROPERTIES IMPORTED_LOCATION ${ZLIB_MINGW_LIBRARY}
                                             INTERFACE_INCLUDE_DIRECTORIES ${ZLIB_MINGW_INCLUDE_DIR})

set(MINIZIP_DIR ${ZANDREL_THIRD_PARTY_DIR}/zlib-src/contrib/minizip)
if(NOT EXISTS ${MINIZIP_DIR}/unzip.c)
  message(FATAL_ERROR "minizip sources missing at ${MINIZIP_DIR}: run scripts/setup.sh")
endif()

# The unzip layer with its Win32 file functions.
add_library(minizip_unzip STATIC ${MINIZIP_DIR}/unzip.c ${MINIZIP_DIR}/ioapi.c
                                 ${MINIZIP_DIR}/iowin32.c)
target_include_directories(minizip_unzip SYSTEM PUBLIC ${MINIZIP_DIR})
target_compile_definitions(minizip_unzip PUBLIC UNICODE _UNICODE)
target_compile_options(minizip_unzip PRIVATE -w)
target_link_libraries(minizip_unzip PUBLIC zlib_static)

# The zip writer, for tests and benchmarks that build archives.
add_library(minizip_zip STATIC ${MINIZIP_DIR}/zip.c)
target_compile_options(minizip_zip PRIVATE -w)
target_link_libraries(minizip_zip PUBLIC minizip_unzip)

set(GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT EXISTS ${GTEST_SOURCE_DIR}/googletest/src/gtest-all.cc)
  message(FATAL_ERROR "GoogleTest sources missing at ${GTEST_SOURCE_DIR}: run scripts/setup.sh")
endif()
set(GTEST_DIR ${GTEST_SOURCE_DIR}/googletest)
set(GMOCK_DIR ${GTEST_SOURCE_DIR}/googlemock)
add_library(gtest_win STATIC ${GTEST_DIR}/src/gtest-all.cc ${GMOCK_DIR}/src/gmock-all.cc)
target_include_directories(gtest_win SYSTEM PUBLIC ${GTEST_DIR}/include ${GMOCK_DIR}/include)
target_include_directories(gtest_win PRIVATE ${GTEST_DIR} ${GMOCK_DIR})
target_compile_options(gtest_win PRIVATE -w)
add_library(gtest_main_win STATIC ${GTEST_DIR}/src/gtest_main.cc)
target_link_libraries(gtest_main_win PUBLIC gtest_win)
target_compile_options(gtest_main_win PRIVATE -w)
