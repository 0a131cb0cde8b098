# The desktop application: interface bundle, embedded asset table, the GTK
# shell and the executable.

option(NORVU_BUILD_UI "Build the interface (npm ci + npm run build in ui/)" ON)
set(NORVU_DIST_DIR "${CMAKE_SOURCE_DIR}/dist" CACHE PATH "Folder of the built interface that gets embedded")

find_program(NPM_EXECUTABLE npm)

# --- interface bundle -------------------------------------------------------
set(NORVU_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(NORVU_UI_STAMP ${CMAKE_BINARY_DIR}/ui-build.stamp)
if(NORVU_BUILD_UI AND EXISTS ${NORVU_UI_DIR}/package.json)
  if(NOT NPM_EXECUTABLE)
    message(FATAL_ERROR "npm is needed to build the interface (or configure with -DNORVU_BUILD_UI=OFF)")
  endif()
  file(GLOB_RECURSE NORVU_UI_SOURCES CONFIGURE_DEPENDS
    ${NORVU_UI_DIR}/src/* ${NORVU_UI_DIR}/public/*)
  file(GLOB NORVU_UI_CONFIG CONFIGURE_DEPENDS
    ${NORVU_UI_DIR}/*.json ${NORVU_UI_DIR}/*.js ${NORVU_UI_DIR}/*.ts ${NORVU_UI_DIR}/*.cjs ${NORVU_UI_DIR}/*.mjs
    ${NORVU_UI_DIR}/index.html)
  list(FILTER NORVU_UI_SOURCES EXCLUDE REGEX "\\.test\\.(ts|tsx)$|/src/test/")
  set(NORVU_UI_DEPS_STAMP ${CMAKE_BINARY_DIR}/ui-deps.stamp)
  add_custom_command(
    OUTPUT ${NORVU_UI_DEPS_STAMP}
    COMMAND ${NPM_EXECUTABLE} ci --no-audit --no-fund --loglevel=error
    COMMAND ${CMAKE_COMMAND} -E touch ${NORVU_UI_DEPS_STAMP}
    DEPENDS ${NORVU_UI_DIR}/package.json ${NORVU_UI_DIR}/package-lock.json
    WORKING_DIRECTORY ${NORVU_UI_DIR}
    COMMENT "Installing the interface's packages (npm ci)"
    VERBATIM)
  add_custom_command(
    OUTPUT ${NORVU_UI_STAMP}
    COMMAND ${NPM_EXECUTABLE} run build --silent
    COMMAND ${CMAKE_COMMAND} -E touch ${NORVU_UI_STAMP}
    DEPENDS ${NORVU_UI_DEPS_STAMP} ${NORVU_UI_SOURCES} ${NORVU_UI_CONFIG}
    WORKING_DIRECTORY ${NORVU_UI_DIR}
    COMMENT "Building the interface into dist/"
    VERBATIM)
else()
  # A dist/ made elsewhere (or by hand) is embedded as it is.
  file(GLOB_RECURSE NORVU_DIST_FILES CONFIGURE_DEPENDS ${NORVU_DIST_DIR}/*)
  add_custom_command(
    OUTPUT ${NORVU_UI_STAMP}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${NORVU_DIST_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${NORVU_UI_STAMP}
    DEPENDS ${NORVU_DIST_FILES}
    VERBATIM)
endif()
add_custom_target(norvu_ui DEPENDS ${NORVU_UI_STAMP})

# --- asset table generator ----------------------------------------------------
add_executable(norvu_asset_gen tools/asset_gen.cpp src/shell/core/asset_hash.cpp)
target_include_directories(norvu_asset_gen PRIVATE src)
target_link_libraries(norvu_asset_gen PRIVATE PkgConfig::BROTLI Threads::Threads)

set(NORVU_GEN_DIR ${CMAKE_BINARY_DIR}/generated)
set(NORVU_ASSETS_CPP ${NORVU_GEN_DIR}/norvu_assets.cpp)
set(NORVU_ASSETS_BIN ${NORVU_GEN_DIR}/norvu_assets.bin)
add_custom_command(
  OUTPUT ${NORVU_ASSETS_CPP} ${NORVU_ASSETS_BIN}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NORVU_GEN_DIR}
  COMMAND norvu_asset_gen ${NORVU_DIST_DIR} ${NORVU_ASSETS_CPP} ${NORVU_ASSETS_BIN}
  DEPENDS norvu_asset_gen ${NORVU_UI_STAMP}
  COMMENT "Embedding the interface (brotli asset table)"
  VERBATIM)
set_source_files_properties(${NORVU_ASSETS_CPP} PROPERTIES OBJECT_DEPENDS ${NORVU_ASSETS_BIN})

# --- the application library and executable ------------------------------------
file(GLOB_RECURSE NORVU_GTK_SOURCES CONFIGURE_DEPENDS src/shell/gtk/*.cpp)
add_library(norvu_app_lib STATIC ${NORVU_GTK_SOURCES} src/app/run.cpp src/shell/build_context.cpp
  ${NORVU_ASSETS_CPP})
target_include_directories(norvu_app_lib PUBLIC src ${NORVU_GEN_DIR})
target_link_libraries(norvu_app_lib PUBLIC norvu_core PkgConfig::WEBKIT)
target_compile_options(norvu_app_lib PRIVATE -Wall -Wextra)

add_executable(norvu_app src/main.cpp)
# Whole archive: commands and start-up steps are weak references, which alone
# would not pull their objects out of the archive.
target_link_libraries(norvu_app PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,norvu_app_lib>")
set_target_properties(norvu_app PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

install(TARGETS norvu_app RUNTIME DESTINATION bin)

# The default window icon, compiled in.
set(NORVU_ICON_CPP ${NORVU_GEN_DIR}/norvu_window_icon.cpp)
file(WRITE ${NORVU_ICON_CPP}.in
  "// Generated: the 32 x 32 window icon.\n#include <cstddef>\n"
  "__asm__(\".section .rodata\\n.balign 16\\n.globl norvu_window_icon\\n.hidden norvu_window_icon\\n"
  "norvu_window_icon:\\n.incbin \\\"@NORVU_ICON_PNG@\\\"\\nnorvu_window_icon_end:\\n.globl norvu_window_icon_size\\n"
  ".hidden norvu_window_icon_size\\n.balign 8\\nnorvu_window_icon_size:\\n.quad norvu_window_icon_end - norvu_window_icon\\n.previous\\n\");\n")
set(NORVU_ICON_PNG ${CMAKE_SOURCE_DIR}/icons/32x32.png)
configure_file(${NORVU_ICON_CPP}.in ${NORVU_ICON_CPP} @ONLY)
set_source_files_properties(${NORVU_ICON_CPP} PROPERTIES OBJECT_DEPENDS ${NORVU_ICON_PNG})
target_sources(norvu_app_lib PRIVATE ${NORVU_ICON_CPP})

install(FILES ${CMAKE_BINARY_DIR}/resources/claude-defaults.zip DESTINATION share/norvu-app/resources OPTIONAL)
