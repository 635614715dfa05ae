# The translation template translations/plenart.ts: the window's texts and
# the core's catalogue, as Qt's lupdate finds them. `update_translations`
# refreshes it and every translation beside it; a test keeps it up to date.
find_program(PLENART_LUPDATE NAMES lupdate-qt6 lupdate HINTS /usr/lib/qt6/bin)

set(plenart_translated src/app src/text/texts.cpp)
set(plenart_lupdate_options -no-obsolete -locations none -silent)

if(PLENART_LUPDATE)
  # The template is made anew, in the sources' order (a merge would append
  # new texts at the end); the translations are merged, keeping their work.
  file(GLOB plenart_languages ${PROJECT_SOURCE_DIR}/translations/plenart_*.ts)
  set(plenart_merge)
  if(plenart_languages)
    set(plenart_merge COMMAND ${PLENART_LUPDATE} ${plenart_lupdate_options} ${plenart_translated}
                      -ts ${plenart_languages})
  endif()
  add_custom_target(update_translations
    COMMAND ${CMAKE_COMMAND} -E rm -f translations/plenart.ts
    COMMAND ${PLENART_LUPDATE} ${plenart_lupdate_options} ${plenart_translated} -ts translations/plenart.ts
    ${plenart_merge}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Updating the translations from the sources"
    VERBATIM)
  if(PLENART_TESTS)
    add_test(NAME translation_template
             COMMAND ${CMAKE_COMMAND} -DLUPDATE=${PLENART_LUPDATE} "-DOPTIONS=${plenart_lupdate_options}"
                     "-DSOURCES=${plenart_translated}" -DTEMPLATE=${PROJECT_SOURCE_DIR}/translations/plenart.ts
                     -DOUT=${PROJECT_BINARY_DIR}/plenart-fresh.ts
                     -P ${PROJECT_SOURCE_DIR}/cmake/CheckTranslations.cmake
             WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  endif()
endif()
