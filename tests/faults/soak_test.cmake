# The soak as the test command runs it: tamberlin-sim --soak in a fresh folder, every invariant held,
# and the run went through what it is there to exercise.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${SIM} --soak --seed ${SEED} --frames ${FRAMES} --dir ${WORK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the soak stopped with exit ${rc}:\n${err}")
endif()
string(REGEX MATCH "soak, seed [^\n]*every invariant held" summary "${err}")
if(NOT summary)
  message(FATAL_ERROR "the soak ended without its summary:\n${err}")
endif()
foreach(what "games" "game overs" "name entries" "saves" "level changes" "pauses" "focus losses" "menus"
        "record screens" "demos")
  if(summary MATCHES "[ (]0 ${what}")
    message(FATAL_ERROR "the soak saw no ${what}: ${summary}")
  endif()
endforeach()
message(STATUS "${summary}")
