# The benchmark's smoke test: a tree of 30 apps, then one run of every measurement over it, and one of the
# windows.
file(REMOVE_RECURSE ${TREE})
execute_process(COMMAND ${MAKE_TREE} --apps 30 --seed 7 ${TREE} RESULT_VARIABLE made)
if(NOT made EQUAL 0)
    message(FATAL_ERROR "ostrelle-make-tree failed: ${made}")
endif()
execute_process(COMMAND ${BENCH} --repeat 1 ${TREE} RESULT_VARIABLE ran)
# The windows' run over the same tree must end with its summary line.
execute_process(COMMAND ${BENCH} --windows ${TREE} RESULT_VARIABLE shown OUTPUT_VARIABLE windows)
file(REMOVE_RECURSE ${TREE})
if(NOT ran EQUAL 0)
    message(FATAL_ERROR "ostrelle-bench failed: ${ran}")
endif()
if(NOT shown EQUAL 0 OR NOT windows MATCHES
   "windows: read/print [0-9.]+, all apps [0-9.]+ s, checklist [0-9.]+ s, settle [0-9]+ ms, memory/print [0-9.]+, longest freeze [0-9]+ ms, memory after read again/print [0-9.]+\n$")
    message(FATAL_ERROR "ostrelle-bench --windows failed (${shown}):\n${windows}")
endif()
