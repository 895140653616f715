# Installs like a Linux program: the executable, the data the saver finds in its machine-wide data
# folder (<prefix>/share/QuorilSS/), a desktop entry for the configuration dialog and a manual page.
include(GNUInstallDirs)

install(TARGETS quoril RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/linux/quoril.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/linux/quoril.6
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
