# Runs one fuzz target on a fresh copy of its seed corpus (the seeds stay untouched).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
if(EXISTS ${CORPUS})
    file(COPY ${CORPUS}/ DESTINATION ${WORK})
endif()
execute_process(COMMAND ${FUZZER} -runs=${RUNS} -max_len=65536 -rss_limit_mb=4096 ${WORK}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "fuzzer exited with ${result}")
endif()
