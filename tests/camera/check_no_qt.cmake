# Fails when LIBRARY needs a Qt library: it is loaded into hosts that may run
# without Qt or with a Qt of their own, and Qt must not start with it.
execute_process(COMMAND readelf -d ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT listing MATCHES "NEEDED")
  message(FATAL_ERROR "readelf failed on ${LIBRARY}")
endif()
if(listing MATCHES "Shared library: \\[libQt[^]]*\\]")
  message(FATAL_ERROR "${LIBRARY} needs ${CMAKE_MATCH_0}")
endif()
