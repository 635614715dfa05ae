# Installation as a Linux desktop program, and the Debian package.
include(GNUInstallDirs)

set(pkg ${PROJECT_SOURCE_DIR}/packaging)
set(app_id io.github.plenart.Plenart)
set(CPACK_PACKAGE_CONTACT "Plenart developers <plenart@users.noreply.invalid>")
install(TARGETS plenart-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(manpages plenart-cli)
install(FILES ${pkg}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/plenart)
install(FILES ${pkg}/completion/plenart-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME plenart-cli)
install(FILES ${pkg}/completion/_plenart-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

# The desktop entry and its icons only come with the window they start.
if(TARGET plenart)
  install(TARGETS plenart RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${pkg}/${app_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # Software centres show the published screenshots of this very version.
  set(PLENART_SCREENSHOT_URL
      "https://raw.githubusercontent.com/plenart/plenart/v${PROJECT_VERSION}/docs")
  configure_file(${pkg}/${app_id}.metainfo.xml ${CMAKE_CURRENT_BINARY_DIR}/${app_id}.metainfo.xml @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${app_id}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${pkg}/plenart.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size 48 256)
    install(FILES ${pkg}/plenart-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME plenart.png)
  endforeach()
  list(APPEND manpages plenart)
  # The manual the window opens on F1: the README and the pages and
  # pictures it links to, where the program looks for them.
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/plenart)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/loudness.md ${PROJECT_SOURCE_DIR}/docs/performance.md
                ${PROJECT_SOURCE_DIR}/docs/architecture.md ${PROJECT_SOURCE_DIR}/docs/exactness.md
                ${PROJECT_SOURCE_DIR}/docs/window.png ${PROJECT_SOURCE_DIR}/docs/window-200.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/plenart/docs)
endif()

# Debian wants manual pages compressed, reproducibly (-n: no name or time).
set(manpage_files)
foreach(page ${manpages})
  set(page_out ${CMAKE_CURRENT_BINARY_DIR}/${page}.1)
  configure_file(${pkg}/${page}.1 ${page_out} @ONLY)
  add_custom_command(
    OUTPUT ${page_out}.gz
    COMMAND gzip -9n -c ${page_out} > ${page_out}.gz
    DEPENDS ${page_out})
  list(APPEND manpage_files ${page_out}.gz)
endforeach()
add_custom_target(manpage ALL DEPENDS ${manpage_files})
install(FILES ${manpage_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The package's own changelog: one entry for this version and its date.
execute_process(COMMAND date -u -R -d "${PLENART_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE changelog_date OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog)
configure_file(${pkg}/changelog ${changelog} @ONLY)
add_custom_command(
  OUTPUT ${changelog}.gz
  COMMAND gzip -9n -c ${changelog} > ${changelog}.gz
  DEPENDS ${changelog})
add_custom_target(package_changelog ALL DEPENDS ${changelog}.gz)
install(FILES ${changelog}.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/plenart)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME plenart)
set(CPACK_PACKAGE_VENDOR "Plenart developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "normalize and compress WAV files in place")
set(CPACK_PACKAGE_DESCRIPTION
  "Plenart changes the loudness of PCM and float WAV files in place, as a
batch: integer samples of 8, 16, 24 and 32 bits, 32 and 64-bit float, in
RIFF, RF64 and BW64 files. Normalize moves each file's peak onto a chosen
level, or its integrated loudness (EBU R128) onto a target in LUFS without
lifting the true peak above a ceiling; Compress rides a limiter gain over
it.

The header, every chunk around the samples and a trailing ID3v1 tag stay
byte for byte as they were, and a file's length never changes. Anything
else (mu-law, A-law, ADPCM, other widths, Wave64, AIFF) is refused and
never written.

The package holds a Qt window and the command-line tool plenart-cli,
for scripts and servers.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
