# The program's fixed web addresses, chosen when it is built; nothing at run time changes them.
#   ZANDREL_SERVICE_HOST / _PORT  the add-on service: catalogue, counters, home page, the main
#                                 page's remote frame (package addresses come from the catalogue)
#   ZANDREL_KNOWLEDGE_URL         the game's knowledge-base page
#   ZANDREL_FORUM_URL             the game's forum board
# C++ targets take them from the interface target zandrel_addresses; the pages take them from
# the generated script site.js (resource IDR_JS_SITE), so the page files themselves stay plain.

set(ZANDREL_SERVICE_HOST "addons.zandrel.example" CACHE STRING "Host name of the add-on service")
set(ZANDREL_SERVICE_PORT 80 CACHE STRING "TCP port of the add-on service")
set(ZANDREL_KNOWLEDGE_URL "http://www.quorvath.example/knowledge/index" CACHE STRING
    "The game's knowledge-base page")
set(ZANDREL_FORUM_URL "http://bbs.quorvath.example/forumdisplay.php?fid=31" CACHE STRING
    "The game's forum board")

if(NOT ZANDREL_SERVICE_HOST MATCHES "^[A-Za-z0-9.-]+$")
  message(FATAL_ERROR "ZANDREL_SERVICE_HOST must be a host name, got '${ZANDREL_SERVICE_HOST}'")
endif()
if(NOT ZANDREL_SERVICE_PORT MATCHES "^[0-9]+$" OR ZANDREL_SERVICE_PORT LESS 1
   OR ZANDREL_SERVICE_PORT GREATER 65535)
  message(FATAL_ERROR "ZANDREL_SERVICE_PORT must be a port number, got '${ZANDREL_SERVICE_PORT}'")
endif()
foreach(var ZANDREL_KNOWLEDGE_URL ZANDREL_FORUM_URL)
  # Plain http(s) addresses only: they are written into C++ and script string literals.
  if(NOT ${var} MATCHES "^https?://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~/?=&%-]*)?$")
    message(FATAL_ERROR "${var} must be a plain http or https address, got '${${var}}'")
  endif()
endforeach()

# The service's home page and the origin the main page's remote frame comes from.
if(ZANDREL_SERVICE_PORT EQUAL 80)
  set(ZANDREL_SERVICE_ORIGIN "http://${ZANDREL_SERVICE_HOST}")
else()
  set(ZANDREL_SERVICE_ORIGIN "http://${ZANDREL_SERVICE_HOST}:${ZANDREL_SERVICE_PORT}")
endif()

add_library(zandrel_addresses INTERFACE)
target_compile_definitions(zandrel_addresses INTERFACE
  ZANDREL_SERVICE_HOST="${ZANDREL_SERVICE_HOST}"
  ZANDREL_SERVICE_PORT=${ZANDREL_SERVICE_PORT}
  ZANDREL_SERVICE_ORIGIN="${ZANDREL_SERVICE_ORIGIN}"
  ZANDREL_KNOWLEDGE_URL="${ZANDREL_KNOWLEDGE_URL}"
  ZANDREL_FORUM_URL="${ZANDREL_FORUM_URL}")

# The pages' copy of the same addresses.
set(ZANDREL_GENERATED_RES_DIR ${CMAKE_BINARY_DIR}/res)
configure_file(${PROJECT_SOURCE_DIR}/res/scripts/site.js.in ${ZANDREL_GENERATED_RES_DIR}/site.js
               @ONLY)
