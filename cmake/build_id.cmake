# Run at build time (cmake -P): writes the header that names the build, so the
# version resource always carries the commit the launcher was built from, not
# the one the build folder was configured at. The header is rewritten only
# when its text changes, so an unchanged commit rebuilds nothing.
#   -DSOURCE_DIR=<checkout> -DOUT=<header> -DVERSION=<major.minor.patch>
set(commit "unknown")
set(count 0)
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
                  OUTPUT_VARIABLE head RESULT_VARIABLE failed
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT failed AND head)
    set(commit ${head})
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-list --count HEAD
                    OUTPUT_VARIABLE count OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    # A build from changed sources must not pass for the commit itself.
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} status --porcelain --untracked-files=no
                    OUTPUT_VARIABLE changes ERROR_QUIET)
    if(changes)
      string(APPEND commit "-modified")
    endif()
  endif()
endif()
# The fourth number of a file version holds 16 bits.
if(NOT count MATCHES "^[0-9]+$")
  set(count 0)
elseif(count GREATER 65535)
  set(count 65535)
endif()

string(REPLACE "." "," numbers "${VERSION}")
set(text "// Written by the build (cmake/build_id.cmake); do not edit.
#define LUMO_FILE_VERSION ${numbers},${count}
#define LUMO_FILE_VERSION_TEXT \"${VERSION}.${count}\"
#define LUMO_PRODUCT_VERSION_TEXT \"${VERSION}.${count} (${commit})\"
#define LUMO_BUILD_ID \"${commit}\"
")
set(old "")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
