# The browser build (configured with emcmake, by scripts/web): the same core as the
# native program, compiled with Emscripten:
#   filledit-node.js + filledit-node.wasm     the core under Node on the real file
#                                             system, for the end-to-end sessions
# No SDL and no libpng: screenshots are encoded with stb's zlib (libstb-dev). The
# generated glyphs and the demo installation come from a native build of the tools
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

file(GLOB WEB_CORE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/app/*.cpp ${CMAKE_SOURCE_DIR}/ui/*.cpp
  ${CMAKE_SOURCE_DIR}/gfx/*.cpp ${CMAKE_SOURCE_DIR}/machine/*.cpp)
list(APPEND WEB_CORE_SOURCES
  ${CMAKE_SOURCE_DIR}/formats/library_file.cpp ${CMAKE_SOURCE_DIR}/formats/course_head.cpp
  ${CMAKE_SOURCE_DIR}/machine/hosts/host_script.cpp
  ${CMAKE_SOURCE_DIR}/machine/hosts/host_window_stub.cpp
  ${CMAKE_SOURCE_DIR}/machine/hosts/screenshot.cpp
  ${WEB_SRC}/png_stb.cpp
  ${CMAKE_SOURCE_DIR}/machine/hosts/window_keys.cpp
  ${CMAKE_SOURCE_DIR}/machine/hosts/window_shape.cpp
  ${WEB_SRC}/web_keys.cpp
  ${GEN}/font8x8.cpp)
add_library(filledit_web_core STATIC ${WEB_CORE_SOURCES})
target_include_directories(filledit_web_core PUBLIC ${CMAKE_SOURCE_DIR})
# Emscripten's own SDL headers give the key rules SDL's scan codes and modifier bits
# (the same numbers as SDL2's); no SDL code is used. stb only for its zlib.
target_include_directories(filledit_web_core SYSTEM PRIVATE
  ${EMSCRIPTEN_SYSROOT}/include/SDL ${FILLEDIT_STB_DIR})
target_compile_options(filledit_web_core PRIVATE -Os)

set(WEB_LINK_OPTIONS -Os -sASYNCIFY=1 -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1
    -sINITIAL_MEMORY=16MB
    "-sEXPORTED_RUNTIME_METHODS=['FS','callMain','ENV']"
    "SHELL:--js-library ${WEB_SRC}/web_library.js")

add_executable(filledit_node ${CMAKE_SOURCE_DIR}/app/main.cpp ${WEB_SRC}/web_start.cpp)
target_link_libraries(filledit_node PRIVATE filledit_web_core)
target_link_options(filledit_node PRIVATE ${WEB_LINK_OPTIONS} -sENVIRONMENT=node -sNODERAWFS=1
  "SHELL:--pre-js ${WEB_SRC}/node_pre.js" "SHELL:--js-library ${WEB_SRC}/node_library.js")
set_target_properties(filledit_node PROPERTIES OUTPUT_NAME filledit-node SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${FILLEDIT_WEB_OUTPUT}
  LINK_DEPENDS "${WEB_SRC}/web_library.js;${WEB_SRC}/node_pre.js;${WEB_SRC}/node_library.js")
