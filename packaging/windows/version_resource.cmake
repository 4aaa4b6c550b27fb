# kolbix_add_version_resource(<program>)
# Gives a program's .exe the version resource that Windows shows in the file's properties and
# that installers and support staff read: the release from project(VERSION) and, as the
# description, the summary line of the program's man page.
function(kolbix_add_version_resource program)
  file(STRINGS ${PROJECT_SOURCE_DIR}/man/${program}.1.in name_line REGEX "^${program} \\\\- "
       LIMIT_COUNT 1)
  string(REGEX REPLACE "^${program} \\\\- " "" description "${name_line}")
  if(description STREQUAL "")
    message(FATAL_ERROR "man/${program}.1.in has no NAME line to describe ${program}.exe")
  endif()
  set(version_numbers ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR})
  foreach(part PATCH TWEAK)
    if("${PROJECT_VERSION_${part}}" STREQUAL "")
      string(APPEND version_numbers ",0")
    else()
      string(APPEND version_numbers ",${PROJECT_VERSION_${part}}")
    endif()
  endforeach()
  set(resource ${CMAKE_CURRENT_BINARY_DIR}/${program}_version.rc)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version.rc.in ${resource} @ONLY)
  target_sources(${program} PRIVATE ${resource})
endfunction()
