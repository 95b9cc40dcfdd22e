# Writes the package's changelog (changelog.in), dated by the last commit
# rather than by the build, so that two builds of one commit make the same
# package; run at every build (cmake -P), it rewrites the files only when the
# date changed. The date is SOURCE_DATE_EPOCH when it is set, else the time of
# the last commit of the source folder, else (a tree without git) now.
# EPOCH_FILE gets the seconds used, which scripts/package dates the
# package's files by.
#
#   cmake -DSOURCE_DIR=... -DINPUT=changelog.in -DOUTPUT=... -DEPOCH_FILE=...
#         -DPROJECT_VERSION=... -P changelog.cmake
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(COMMAND git -C "${SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE git_status ERROR_QUIET)
  if(NOT git_status EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
    string(TIMESTAMP epoch "%s" UTC)
  endif()
endif()
# string(TIMESTAMP) formats SOURCE_DATE_EPOCH in place of the clock.
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file("${INPUT}" "${OUTPUT}" @ONLY)
set(written "")
if(EXISTS "${EPOCH_FILE}")
  file(READ "${EPOCH_FILE}" written)
endif()
if(NOT written STREQUAL "${epoch}\n")
  file(WRITE "${EPOCH_FILE}" "${epoch}\n")
endif()
