# Where everything installs (GNUInstallDirs), and the Debian package (CPack);
# on Windows, one ZIP of the two programs and the samples.
include(GNUInstallDirs)

if(WIN32)
  install(TARGETS mailfolio mailfolio-convert RUNTIME DESTINATION .)
  install(FILES examples/messages.msb examples/messages.txt DESTINATION examples)
  # In CR LF, which every Notepad shows as lines.
  file(READ cmake/windows-readme.txt readme)
  string(REPLACE "\n" "\r\n" readme "${readme}")
  file(WRITE ${PROJECT_BINARY_DIR}/README.txt "${readme}")
  install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
  if(MAILFOLIO_ARCHIVE)
    # The licence of every library linked in, and where its source is.
    install(DIRECTORY ${MAILFOLIO_WINDOWS_LIBRARIES}/share/licences/ DESTINATION licences)
    # The licences that those files name: GLib, GMime and libintl are under
    # the LGPL, GCC's run time under the GPL with its exception.
    foreach(licence LGPL-2.1 GPL-2 GPL-3)
      install(FILES /usr/share/common-licenses/${licence} DESTINATION licences
              RENAME ${licence}.txt)
    endforeach()
  endif()
  set(CPACK_STRIP_FILES ON)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME mailfolio)
  set(CPACK_PACKAGE_FILE_NAME mailfolio-${PROJECT_VERSION}-windows-x86_64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  include(CPack)
  return()
endif()

install(TARGETS mailfolio-convert RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(MAILFOLIO_GUI)
  install(TARGETS mailfolio RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES data/mailfolio.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES data/icons/mailfolio.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
  install(FILES data/icons/mailfolio.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES data/org.mailfolio.Mailfolio.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES docs/mailfolio.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(MAILFOLIO_ARCHIVE)
  install(TARGETS mailfolio-archive LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/mailfolio)
endif()
install(FILES docs/mailfolio-convert.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES data/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES data/mailfolio-convert.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME mailfolio-convert)
install(FILES examples/messages.msb examples/messages.txt
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mailfolio/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mailfolio)
set(CPACK_PACKAGE_VENDOR "The mailfolio developers")
set(CPACK_PACKAGE_CONTACT "The mailfolio developers <mailfolio@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn stored mail into HTML pages")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "turn stored mail into HTML pages\n mailfolio turns a mail client's message base or text export into HTML\n pages, one for each message, with a desktop program and a command-line\n converter that can also make a readable, indexed archive.")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The dependencies are read off the binaries, not listed by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The archive names unnamed attachments by the system's table of types.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "media-types")
include(CPack)
