# resources/claude-defaults.zip, built from resources/claude-defaults/folder.
# CMake's own archiver writes it: file entries only, sorted, fixed times, so
# the archive is the same bytes on every build.
set(NORVU_DEFAULTS_SRC ${CMAKE_SOURCE_DIR}/resources/claude-defaults)
set(NORVU_DEFAULTS_ZIP ${CMAKE_BINARY_DIR}/resources/claude-defaults.zip)
file(GLOB_RECURSE NORVU_DEFAULTS_FILES CONFIGURE_DEPENDS
  RELATIVE ${NORVU_DEFAULTS_SRC} ${NORVU_DEFAULTS_SRC}/folder/*)
list(SORT NORVU_DEFAULTS_FILES)
list(TRANSFORM NORVU_DEFAULTS_FILES PREPEND ${NORVU_DEFAULTS_SRC}/ OUTPUT_VARIABLE NORVU_DEFAULTS_DEPS)
add_custom_command(
  OUTPUT ${NORVU_DEFAULTS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/resources
  COMMAND ${CMAKE_COMMAND} -E rm -f ${NORVU_DEFAULTS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${NORVU_DEFAULTS_ZIP} --format=zip "--mtime=2000-01-01 00:00:00 UTC"
          -- ${NORVU_DEFAULTS_FILES}
  WORKING_DIRECTORY ${NORVU_DEFAULTS_SRC}
  DEPENDS ${NORVU_DEFAULTS_DEPS}
  COMMENT "Packing claude-defaults.zip"
  VERBATIM)
add_custom_target(norvu_claude_defaults ALL DEPENDS ${NORVU_DEFAULTS_ZIP})
