# cmake -DGROFF=<groff> -DPAGE=<page.1> -DTEXT=<page.txt> -P man_text.cmake
# A man page as plain text for Windows users: ASCII without the terminal's bold and underline
# (grotty -cbou: no escape sequences, no backspaced overstrikes), without hyphenation, which
# would break options such as -reboot across lines, and with Windows' line ends.
execute_process(
  COMMAND ${GROFF} -man -Tascii -P-cbou -rHY=0 ${PAGE}
  OUTPUT_VARIABLE text
  ERROR_VARIABLE warnings
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR text STREQUAL "")
  message(FATAL_ERROR "groff could not render ${PAGE} (status ${status}): ${warnings}")
endif()
if(NOT warnings STREQUAL "")
  message(WARNING "groff on ${PAGE}: ${warnings}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TEXT} "${text}")
