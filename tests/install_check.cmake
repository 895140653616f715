# Installs the build into a fresh prefix and checks that every file lands where the system looks.
# Arguments: -DBUILD_DIR=... -DPREFIX=...
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
set(expected
  bin/quoril
  share/QuorilSS/Quoril.quo
  share/QuorilSS/QuorilHelp.html
  share/applications/quoril.desktop
  share/man/man6/quoril.6)
foreach(path ${expected})
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "missing after install: ${path}")
  endif()
endforeach()
file(READ "${PREFIX}/share/applications/quoril.desktop" desktop)
if(NOT desktop MATCHES "\nExec=quoril /c\n")
  message(FATAL_ERROR "the desktop entry does not open the configuration dialog")
endif()
file(REMOVE_RECURSE "${PREFIX}")
