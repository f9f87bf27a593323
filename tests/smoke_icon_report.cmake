# Runs "quellora --smoke-icon-test" and checks its exit code and report lines.
#   -DQUELLORA_EXE=<built executable>
#   -DWORK_DIR=<folder> : when set, the executable is copied there alone (no logo.png beside it)
#   -DEXPECTED_CODE=<0|10> -DEXPECTED_LOGO=<true|false> -DEXPECTED_SOURCE=<text>
set(exe "${QUELLORA_EXE}")
if(WORK_DIR)
  file(REMOVE_RECURSE "${WORK_DIR}")
  file(MAKE_DIRECTORY "${WORK_DIR}")
  file(COPY "${QUELLORA_EXE}" DESTINATION "${WORK_DIR}")
  get_filename_component(exe_name "${QUELLORA_EXE}" NAME)
  set(exe "${WORK_DIR}/${exe_name}")
endif()
get_filename_component(exe_dir "${exe}" DIRECTORY)
if(EXPECTED_SOURCE STREQUAL "BESIDE")
  set(EXPECTED_SOURCE "${exe_dir}/logo.png")
endif()

execute_process(COMMAND "${exe}" --smoke-icon-test
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
set(report "${out}${err}")
message(STATUS "${report}")

if(NOT code STREQUAL "${EXPECTED_CODE}")
  message(FATAL_ERROR "exit code ${code}, expected ${EXPECTED_CODE}")
endif()
foreach(line
    "Quellora icon smoke test"
    "Executable dir: ${exe_dir}"
    "Expected logo: ${exe_dir}/logo.png"
    "Logo exists beside executable: ${EXPECTED_LOGO}"
    "Icon source: ${EXPECTED_SOURCE}"
    "QApplication icon applied: true")
  string(FIND "${report}" "${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "report lacks the line: ${line}")
  endif()
endforeach()
if(WORK_DIR AND NOT IS_DIRECTORY "${WORK_DIR}/logs")
  message(FATAL_ERROR "no logs folder was made beside the copied executable")
endif()
