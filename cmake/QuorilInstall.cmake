# Installs like a Linux program: the executable, the data the saver finds in its machine-wide data
# folder (<prefix>/share/QuorilSS/: the default configuration a first run reads and the help
# document the Help buttons open), a desktop entry for the configuration dialog and a manual
# page. The build keeps a staged copy of the data under share/ for runs straight from the build
# folder, where the program finds it beside itself.
include(GNUInstallDirs)

set(QUORIL_SHIPPED_DATA
  ${PROJECT_SOURCE_DIR}/resources/share/QuorilSS/Quoril.quo
  ${PROJECT_SOURCE_DIR}/resources/share/QuorilSS/QuorilHelp.html)
foreach(file ${QUORIL_SHIPPED_DATA})
  get_filename_component(name ${file} NAME)
  configure_file(${file} ${PROJECT_BINARY_DIR}/share/QuorilSS/${name} COPYONLY)
endforeach()

install(TARGETS quoril RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QUORIL_SHIPPED_DATA} DESTINATION ${CMAKE_INSTALL_DATADIR}/QuorilSS)
install(FILES ${PROJECT_SOURCE_DIR}/resources/linux/quoril.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/linux/quoril.6
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
