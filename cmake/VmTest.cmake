# kolbix_add_vm_test(NAME <name> SCRIPT <guest script> [TIMEOUT <s>] [MEMORY <MB>] [ARGS ...])
#
# One CTest test that boots the test VM once and runs <guest script> (bash, relative to the
# calling folder) in it. The script finds the build through KOLBIX_BUILD_DIR and the sources
# through KOLBIX_SOURCE_DIR; KOLBIX_VM_RESULTS is a folder it may write (kept after the run,
# in the build tree). Such tests carry the label "vm". A VM that cannot start fails the test.
function(kolbix_add_vm_test)
  cmake_parse_arguments(VM "" "NAME;SCRIPT;TIMEOUT;MEMORY;CPU" "ARGS" ${ARGN})
  if(NOT VM_NAME OR NOT VM_SCRIPT)
    message(FATAL_ERROR "kolbix_add_vm_test needs NAME and SCRIPT")
  endif()
  if(NOT VM_TIMEOUT)
    set(VM_TIMEOUT 300)
  endif()
  if(NOT VM_MEMORY)
    set(VM_MEMORY 1536)
  endif()
  if(NOT VM_CPU)
    set(VM_CPU max)
  endif()
  set(results ${CMAKE_CURRENT_BINARY_DIR}/${VM_NAME}.results)
  file(MAKE_DIRECTORY ${results})
  add_test(NAME ${VM_NAME}
    COMMAND ${PROJECT_SOURCE_DIR}/tests/vm/run-in-vm -t ${VM_TIMEOUT} -m ${VM_MEMORY} -C ${VM_CPU} -w ${results}
            -r ${PROJECT_SOURCE_DIR} -r ${PROJECT_BINARY_DIR}
            /bin/bash ${CMAKE_CURRENT_SOURCE_DIR}/${VM_SCRIPT} ${VM_ARGS}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  math(EXPR ctest_timeout "${VM_TIMEOUT} + 120")  # room for the first kernel set-up
  # A TCG guest keeps about three host cores busy, and its timing-sensitive cases (a tool's
  # 2 s wait for a freshly started loader, say) miss their windows when many guests share the
  # host beside the rest of the suite; telling CTest five keeps a full parallel run to a few
  # guests at a time.
  set_tests_properties(${VM_NAME} PROPERTIES
    LABELS vm
    PROCESSORS 5
    TIMEOUT ${ctest_timeout}
    ENVIRONMENT "KOLBIX_BUILD_DIR=${PROJECT_BINARY_DIR};KOLBIX_SOURCE_DIR=${PROJECT_SOURCE_DIR};KOLBIX_VM_RESULTS=${results}")
endfunction()

# The groups of the Windows programs: they run the .exe files of the Windows build that make
# test builds beside this one (build-windows-test) under the host's Wine in the guest, in the prefix ${KOLBIX_WINE_PREFIX}, and require
# the fixture wine_guest_prefix that makes it (tests/vm/CMakeLists.txt); in the guest,
# tests/vm/wine-guest.sh sets Wine up.
set(KOLBIX_WINDOWS_BUILD_DIR ${PROJECT_SOURCE_DIR}/build-windows-test CACHE PATH
    "The Windows build whose programs the test bed runs under Wine")
find_program(KOLBIX_WINE wine)
set(KOLBIX_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
