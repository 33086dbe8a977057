# man_page.cmake - glyph_atlas.1 by help2man from `glyph_atlas --help`, with a
# section per subcommand from its own --help.
# cmake -DHELP2MAN=... -DTOOL=... -DOUTPUT=... -P man_page.cmake
set(include_file ${OUTPUT}.include)
file(WRITE ${include_file} "[SUBCOMMANDS]\n")
foreach(sub build render page)
  execute_process(COMMAND ${TOOL} ${sub} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TOOL} ${sub} --help failed")
  endif()
  string(REPLACE "\\" "\\\\" help "${help}")
  file(APPEND ${include_file} ".SS ${sub}\n.nf\n${help}.fi\n")
endforeach()
execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1
  "--name=distance-field glyph atlases for drawing text on the GPU"
  --include=${include_file} --output=${OUTPUT} ${TOOL} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed")
endif()
