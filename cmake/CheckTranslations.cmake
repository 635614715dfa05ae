# Fails when translations/plenart.ts is not what lupdate makes of the
# sources now: a text was added, changed or removed without refreshing it.
file(REMOVE ${OUT})
execute_process(COMMAND ${LUPDATE} ${OPTIONS} ${SOURCES} -ts ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lupdate failed (${rc})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${TEMPLATE} ${OUT} RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "translations/plenart.ts is out of date: run `cmake --build build --target update_translations`")
endif()
