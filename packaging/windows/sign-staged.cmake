# SPDX-License-Identifier: GPL-3.0-or-later
# CPack runs this once the program is installed (and stripped) into its staging folder, before
# the zip or the installer is made of it: orvane.exe is signed there, as it is shipped.
file(GLOB_RECURSE executables "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.exe")
foreach(executable IN LISTS executables)
  execute_process(COMMAND bash "${CPACK_ORVANE_SIGNER}" "${executable}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not sign ${executable}")
  endif()
endforeach()
