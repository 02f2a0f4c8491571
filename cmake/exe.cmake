# What the Windows programs we ship carry besides code: version information
# that names the build, the launcher's application manifest, and an
# Authenticode signature when the environment provides a certificate.

set(LUMO_COMPANY "morvik.lumo" CACHE STRING "Company name in the version information")
set(LUMO_COPYRIGHT "© morvik.lumo" CACHE STRING "Copyright notice in the version information")

set(LUMO_GENERATED ${CMAKE_BINARY_DIR}/generated)

# A resource script string literal: quotes doubled, backslashes escaped, and a
# line break (which would end the literal) turned into a space.
function(lumo_rc_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\"\"" value "${value}")
  string(REPLACE "\r" "" value "${value}")
  string(REPLACE "\n" " " value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

if(LUMO_WINDOWS)
  lumo_rc_string(lumo_company_rc "${LUMO_COMPANY}")
  lumo_rc_string(lumo_copyright_rc "${LUMO_COPYRIGHT}")
  file(CONFIGURE OUTPUT ${LUMO_GENERATED}/resources/build_settings.h CONTENT
"// Written by CMake from the cache settings LUMO_COMPANY and LUMO_COPYRIGHT.
#define LUMO_COMPANY ${lumo_company_rc}
#define LUMO_COPYRIGHT ${lumo_copyright_rc}
")

  # Runs on every build: the commit changes without CMake being asked.
  add_custom_target(lumo_build_id
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUT=${LUMO_GENERATED}/resources/build_id.h
            -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/build_id.cmake
    BYPRODUCTS ${LUMO_GENERATED}/resources/build_id.h
    COMMENT "Naming the build"
    VERBATIM)
endif()

# The launcher's resources: its version information (in launcher.rc) with the
# build's settings and identity, and its application manifest.
function(lumo_exe_resources target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/launcher/resources/manifest.rc)
  target_include_directories(${target} PRIVATE ${LUMO_GENERATED})
  add_dependencies(${target} lumo_build_id)
  # windres reports no included files, so the generated headers are named here.
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.rc$")
      set_property(SOURCE ${source} APPEND PROPERTY OBJECT_DEPENDS
                   ${LUMO_GENERATED}/resources/build_id.h ${LUMO_GENERATED}/resources/build_settings.h
                   ${PROJECT_SOURCE_DIR}/launcher/resources/launcher.manifest)
    endif()
  endforeach()
endfunction()

# Signs the programs after every build that changed them (scripts/sign.sh);
# without a certificate in the environment it says once that they are unsigned.
function(lumo_sign_programs)
  set(files)
  foreach(t IN LISTS ARGN)
    list(APPEND files $<TARGET_FILE:${t}>)
  endforeach()
  add_custom_target(lumo_sign ALL
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/sign.sh ${files}
    DEPENDS ${ARGN}
    VERBATIM)
endfunction()
