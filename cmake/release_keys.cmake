# Release keys: the ECDSA P-256 public keys whose signatures a launcher build
# requires on the manifest and the version document. They are checked and
# turned into one resource script by scripts/release-keys.py: checked at
# configure time, so a wrong file fails at once, and written at build time
# whenever the file changes.

set(LUMO_RELEASE_KEYS "" CACHE FILEPATH
    "PEM file of the ECDSA P-256 public keys the launcher requires release signatures from; empty: none")
option(LUMO_ALLOW_UNSIGNED
       "Build a Release launcher without LUMO_RELEASE_KEYS on purpose: it then checks no signature" OFF)

# A launcher without keys installs whatever any server, or any address it is
# pointed at, sends; a release build says so at once rather than ship it
# unnoticed. Only the Windows build makes a launcher.
if(WIN32 AND CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT LUMO_RELEASE_KEYS AND NOT LUMO_ALLOW_UNSIGNED)
  message(FATAL_ERROR
    "A Release build of the launcher needs LUMO_RELEASE_KEYS: without release keys it checks no "
    "signature and installs whatever any server sends. Give -DLUMO_RELEASE_KEYS=<public keys .pem> "
    "(docs/publishing.md, Signing releases), or -DLUMO_ALLOW_UNSIGNED=ON to build it without on purpose.")
endif()

# lumo_release_keys_rc(<out var> <pem file> <name>): the resource script that
# carries the keys of pem, written under the build's generated folder in
# <name>; to be added to the sources of a target in the calling directory.
function(lumo_release_keys_rc out pem name)
  get_filename_component(pem "${pem}" ABSOLUTE)
  if(NOT EXISTS "${pem}")
    message(FATAL_ERROR "release keys: no file ${pem}")
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(script ${PROJECT_SOURCE_DIR}/scripts/release-keys.py)
  set(dir ${LUMO_GENERATED}/${name})
  execute_process(COMMAND ${Python3_EXECUTABLE} ${script} --check ${pem}
                  RESULT_VARIABLE failed ERROR_VARIABLE why OUTPUT_QUIET)
  if(failed)
    message(FATAL_ERROR "${why}")
  endif()
  add_custom_command(OUTPUT ${dir}/release_keys.rc ${dir}/release_keys.bin
    COMMAND ${Python3_EXECUTABLE} ${script} ${pem} ${dir}
    DEPENDS ${pem} ${script}
    COMMENT "Checking the release keys of ${name}"
    VERBATIM)
  # windres reports no included files.
  set_source_files_properties(${dir}/release_keys.rc PROPERTIES OBJECT_DEPENDS ${dir}/release_keys.bin)
  set(${out} ${dir}/release_keys.rc PARENT_SCOPE)
endfunction()
