# The browser build (configured with emcmake, by scripts/web): the same core as the
# native program, compiled with Emscripten, linked twice from the same objects:
#   filledit.js + filledit.wasm + index.html  the page (the web host, files in IndexedDB)
#   filledit-node.js + filledit-node.wasm     the same core under Node on the real file
#                                             system, for the end-to-end sessions
# The page holds the web host (its default) and the script host; TALVO_VIDEO picks as
# it does natively.
# No SDL and no libpng: screenshots are encoded with stb's zlib (libstb-dev). The
# generated glyphs and the first installation come from a native build of the tools
# (FILLEDIT_NATIVE_BUILD: fillib init lays the installation out), since they are
# made by programs that run at build time.
set(FILLEDIT_NATIVE_BUILD "" CACHE PATH "A native build folder holding build_font, fillib and VGA.DEV")
if(NOT EXISTS "${FILLEDIT_NATIVE_BUILD}/build_font" OR NOT EXISTS "${FILLEDIT_NATIVE_BUILD}/VGA.DEV"
   OR NOT EXISTS "${FILLEDIT_NATIVE_BUILD}/fillib")
  message(FATAL_ERROR "FILLEDIT_NATIVE_BUILD must name a native build with build_font, fillib "
                      "and VGA.DEV (scripts/web makes one)")
endif()
set(FILLEDIT_STB_DIR "/usr/include/stb" CACHE PATH "Where stb_image_write.h is (Debian: libstb-dev)")
if(NOT EXISTS "${FILLEDIT_STB_DIR}/stb_image_write.h")
  message(FATAL_ERROR "stb_image_write.h not found in ${FILLEDIT_STB_DIR} (Debian: libstb-dev)")
endif()

set(FILLEDIT_WEB_OUTPUT "${CMAKE_BINARY_DIR}" CACHE PATH "Where the page and the Node build go")
set(WEB_SRC ${CMAKE_SOURCE_DIR}/machine/hosts/web)
set(GEN ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${GEN})
add_custom_command(OUTPUT ${GEN}/font8x8.cpp
  COMMAND ${FILLEDIT_NATIVE_BUILD}/build_font ${FILLEDIT_FONT} ${GEN}/font8x8.cpp
  DEPENDS ${FILLEDIT_NATIVE_BUILD}/build_font ${FILLEDIT_FONT}
  COMMENT "Converting the console font into the kit's glyphs")
add_custom_command(OUTPUT ${GEN}/font8x16.cpp
  COMMAND ${FILLEDIT_NATIVE_BUILD}/build_font ${FILLEDIT_TEXT_FONT} ${GEN}/font8x16.cpp 16
  DEPENDS ${FILLEDIT_NATIVE_BUILD}/build_font ${FILLEDIT_TEXT_FONT}
  COMMENT "Converting the console font into the text screen's glyphs")
# The first installation the page lays out: the demo course, as `fillib init` makes it.
add_custom_command(OUTPUT ${GEN}/install/TALVO.CFG
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${GEN}/install
  COMMAND ${FILLEDIT_NATIVE_BUILD}/fillib init ${GEN}/install --course DEMO > /dev/null
  DEPENDS ${FILLEDIT_NATIVE_BUILD}/fillib ${FILLEDIT_NATIVE_BUILD}/VGA.DEV
  COMMENT "Laying out the demo installation of the page")
add_custom_target(web_install DEPENDS ${GEN}/install/TALVO.CFG)

file(GLOB WEB_CORE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/app/*.cpp ${CMAKE_SOURCE_DIR}/ui/*.cpp
  ${CMAKE_SOURCE_DIR}/gfx/*.cpp ${CMAKE_SOURCE_DIR}/machine/*.cpp)
# The formats, but the picture codecs that need libpng or zlib's compression (only
# fillib uses them); zlib's CRC the build has of its own (include/zlib.h).
file(GLOB WEB_FORMAT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/formats/*.cpp)
foreach(f ${WEB_FORMAT_SOURCES})
  file(STRINGS ${f} needs_codec REGEX "#include <png\\.h>|deflate|inflate")
  if(NOT needs_codec)
    list(APPEND WEB_CORE_SOURCES ${f})
  endif()
endforeach()
list(APPEND WEB_CORE_SOURCES
  ${CMAKE_SOURCE_DIR}/machine/hosts/screenshot.cpp
  ${WEB_SRC}/png_stb.cpp
  ${WEB_SRC}/crc32.cpp
  ${CMAKE_SOURCE_DIR}/machine/hosts/window_keys.cpp
  ${CMAKE_SOURCE_DIR}/machine/hosts/window_shape.cpp
  ${WEB_SRC}/web_keys.cpp
  ${GEN}/font8x8.cpp ${GEN}/font8x16.cpp)
add_library(filledit_web_core STATIC ${WEB_CORE_SOURCES})
target_include_directories(filledit_web_core PUBLIC ${CMAKE_SOURCE_DIR})
# Emscripten's own SDL headers give the key rules SDL's scan codes and modifier bits
# (the same numbers as SDL2's); no SDL code is used. stb only for its zlib.
target_include_directories(filledit_web_core SYSTEM PRIVATE
  ${EMSCRIPTEN_SYSROOT}/include/SDL ${FILLEDIT_STB_DIR} ${WEB_SRC}/include)
target_compile_options(filledit_web_core PRIVATE -Os)

set(WEB_LINK_OPTIONS -Os -sASYNCIFY=1 -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1
    -sINITIAL_MEMORY=16MB
    "-sASYNCIFY_IMPORTS=['web_wait']"
    "-sEXPORTED_RUNTIME_METHODS=['FS','callMain','ENV']"
    "SHELL:--js-library ${WEB_SRC}/web_library.js")

# The hosts register themselves (machine/host.h): they are the program's own
# objects, not archive members that nothing names and the linker would leave out.
# Under Node there is no page: its hosts are the script and the window stub (which says
# there is no window), as in a native build without SDL2.
set(WEB_HOST_SOURCES ${CMAKE_SOURCE_DIR}/machine/hosts/host_script.cpp
    ${CMAKE_SOURCE_DIR}/machine/hosts/host_window_stub.cpp)
add_executable(filledit_node ${CMAKE_SOURCE_DIR}/app/main.cpp ${WEB_SRC}/web_start.cpp
  ${WEB_HOST_SOURCES})
target_include_directories(filledit_node SYSTEM PRIVATE ${FILLEDIT_STB_DIR} ${WEB_SRC}/include)
target_link_libraries(filledit_node PRIVATE filledit_web_core)
target_link_options(filledit_node PRIVATE ${WEB_LINK_OPTIONS} -sENVIRONMENT=node -sNODERAWFS=1
  "SHELL:--pre-js ${WEB_SRC}/node_pre.js" "SHELL:--js-library ${WEB_SRC}/node_library.js")
set_target_properties(filledit_node PROPERTIES OUTPUT_NAME filledit-node SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${FILLEDIT_WEB_OUTPUT}
  LINK_DEPENDS "${WEB_SRC}/web_library.js;${WEB_SRC}/node_pre.js;${WEB_SRC}/node_library.js")

add_executable(filledit_web ${CMAKE_SOURCE_DIR}/app/main.cpp ${WEB_SRC}/web_start.cpp
  ${WEB_HOST_SOURCES} ${WEB_SRC}/host_web.cpp)
target_include_directories(filledit_web SYSTEM PRIVATE ${FILLEDIT_STB_DIR} ${WEB_SRC}/include)
target_link_libraries(filledit_web PRIVATE filledit_web_core)
target_link_options(filledit_web PRIVATE ${WEB_LINK_OPTIONS} -sENVIRONMENT=web -sMODULARIZE=0
  -sINVOKE_RUN=0 -sFORCE_FILESYSTEM=1 "SHELL:--pre-js ${WEB_SRC}/web_pre.js"
  "SHELL:--embed-file ${GEN}/install@/demo-install")
add_dependencies(filledit_web web_install)
set_target_properties(filledit_web PROPERTIES OUTPUT_NAME filledit SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${FILLEDIT_WEB_OUTPUT}
  LINK_DEPENDS "${WEB_SRC}/web_library.js;${WEB_SRC}/web_pre.js;${GEN}/install/TALVO.CFG")
add_custom_command(TARGET filledit_web POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy ${WEB_SRC}/index.html ${FILLEDIT_WEB_OUTPUT}/index.html)
