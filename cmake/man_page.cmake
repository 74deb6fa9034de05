# Writes the man page of one of our programs with help2man from its --help and
# --version, and, for a program with commands, a section of each command's
# own --help. Run as: cmake -DHELP2MAN=... -DPROGRAM=<file> -DNAME=<name>
#   -DSUMMARY=<text> -DCOMMANDS=<a,b,c> -DSEE_ALSO=<text> -DOUT=<page> -P man_page.cmake
get_filename_component(program_name ${PROGRAM} NAME)
set(include_file ${OUT}.include)
set(text "")
string(REPLACE "," ";" COMMANDS "${COMMANDS}")
if(COMMANDS)
  string(APPEND text "[COMMANDS]\n")
  foreach(command ${COMMANDS})
    execute_process(COMMAND ${PROGRAM} ${command} --help OUTPUT_VARIABLE help
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${PROGRAM} ${command} --help failed")
    endif()
    # As written: no filling, and nothing that roff would take for a request.
    string(REPLACE "\\" "\\e" help "${help}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
    string(APPEND text ".SS \"${program_name} ${command}\"\n.nf\n${help}.fi\n")
  endforeach()
endif()
if(SEE_ALSO)
  string(APPEND text "[SEE ALSO]\n${SEE_ALSO}\n")
endif()
file(WRITE ${include_file} "${text}")
execute_process(
  COMMAND ${HELP2MAN} --no-info --section=1 --name=${SUMMARY} --include=${include_file}
          --output=${OUT} ${PROGRAM}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man failed on ${PROGRAM}")
endif()
