# Runs a command and keeps its standard output in a file, for build steps
# whose tool writes only to standard output (clang's AST and macro dumps,
# llvm-nm). Fails the step when the command fails.
# Usage: cmake -DOUTPUT=FILE -P capture_output.cmake -- COMMAND ARG...
# (the -- keeps cmake from reading the command's -D options as its own)
set(command)
set(seen_separator FALSE)
foreach(i RANGE 1 ${CMAKE_ARGC})
  if(i EQUAL CMAKE_ARGC)
    break()
  endif()
  if(seen_separator)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(seen_separator TRUE)
  endif()
endforeach()
execute_process(COMMAND ${command} OUTPUT_FILE ${OUTPUT}.new RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT}.new)
  message(FATAL_ERROR "${command} failed: ${result}")
endif()
file(RENAME ${OUTPUT}.new ${OUTPUT})
