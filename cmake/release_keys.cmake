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

if(LUMO_WINDOWS)
  # The check after every link of a launcher (lumo_check_keys_resource): a
  # program for the build machine, made from the launcher's own resource
  # reader with the build machine's compiler.
  find_program(LUMO_HOST_CXX NAMES c++ g++ clang++ REQUIRED
               DOC "The build machine's C++ compiler, for the check of the launcher's keys resource")
  set(LUMO_KEYS_CHECK ${CMAKE_BINARY_DIR}/host/keys-resource-check)
  set(lumo_keys_check_sources ${PROJECT_SOURCE_DIR}/tools/keys_check/keys_resource_check.cpp
      ${PROJECT_SOURCE_DIR}/launcher/update/pe_resource.cpp)
  file(GLOB lumo_keys_check_headers ${PROJECT_SOURCE_DIR}/launcher/base/*.h)
  add_custom_command(OUTPUT ${LUMO_KEYS_CHECK}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
    COMMAND ${LUMO_HOST_CXX} -std=c++20 -O1 -Wall -Wextra -I${PROJECT_SOURCE_DIR}/launcher
            ${lumo_keys_check_sources} -o ${LUMO_KEYS_CHECK}
    DEPENDS ${lumo_keys_check_sources} ${lumo_keys_check_headers}
            ${PROJECT_SOURCE_DIR}/launcher/update/pe_resource.h
            ${PROJECT_SOURCE_DIR}/launcher/update/release_keys_id.h
    COMMENT "Building the check of the launcher's keys resource"
    VERBATIM)
  add_custom_target(lumo_keys_resource_check DEPENDS ${LUMO_KEYS_CHECK})
endif()

# lumo_check_keys_resource(<target>): fails the link of the launcher target,
# and removes what it wrote, when its release keys resource has more than one
# language entry.
function(lumo_check_keys_resource target)
  add_dependencies(${target} lumo_keys_resource_check)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DCHECK=${LUMO_KEYS_CHECK} -DPROGRAM=$<TARGET_FILE:${target}>
            -P ${PROJECT_SOURCE_DIR}/cmake/check_keys_resource.cmake
    VERBATIM)
endfunction()
