# The layers are globbed so that a new file needs no edit here; see ../README.md for the layout.

# Everything below the windows: engine, tools, kernels, effects, Sequons, image utilities, platform.
file(GLOB CORE_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/platform/*.cpp
  ${PROJECT_SOURCE_DIR}/src/engine/*.cpp
  ${PROJECT_SOURCE_DIR}/src/imgutil/*.cpp
  ${PROJECT_SOURCE_DIR}/src/sequons/*.cpp
  ${PROJECT_SOURCE_DIR}/src/effects/*.cpp
  ${PROJECT_SOURCE_DIR}/src/tools/*.cpp
  ${PROJECT_SOURCE_DIR}/src/kernels/*.cpp)
file(GLOB CORE_HEADERS CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/platform/*.h
  ${PROJECT_SOURCE_DIR}/src/engine/*.h
  ${PROJECT_SOURCE_DIR}/src/imgutil/*.h
  ${PROJECT_SOURCE_DIR}/src/sequons/*.h
  ${PROJECT_SOURCE_DIR}/src/effects/*.h
  ${PROJECT_SOURCE_DIR}/src/tools/*.h
  ${PROJECT_SOURCE_DIR}/src/kernels/*.h)
file(GLOB CORE_RESOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/core/*.qrc)
add_library(quoril_core STATIC ${CORE_SOURCES} ${CORE_HEADERS} ${CORE_RESOURCES})
target_include_directories(quoril_core PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(quoril_core PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets
  PkgConfig::JPEG PkgConfig::TIFF PkgConfig::PNG PkgConfig::OPENJP2 PkgConfig::FFMPEG)
# The preview asks X11 about its host window.
if(XCB_FOUND)
  target_link_libraries(quoril_core PUBLIC PkgConfig::XCB)
  target_compile_definitions(quoril_core PRIVATE QUORIL_HAVE_XCB)
endif()

# The windows: saver, configuration dialog, widgets, audio panel.
file(GLOB UI_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/saver/*.cpp
  ${PROJECT_SOURCE_DIR}/src/config/*.cpp
  ${PROJECT_SOURCE_DIR}/src/widgets/*.cpp
  ${PROJECT_SOURCE_DIR}/src/audio/*.cpp)
file(GLOB UI_HEADERS CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/saver/*.h
  ${PROJECT_SOURCE_DIR}/src/config/*.h
  ${PROJECT_SOURCE_DIR}/src/widgets/*.h
  ${PROJECT_SOURCE_DIR}/src/audio/*.h)
file(GLOB UI_RESOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/ui/*.qrc)
add_library(quoril_ui STATIC ${UI_SOURCES} ${UI_HEADERS} ${UI_RESOURCES})
# The audio panel plays files through Qt Multimedia and CD tracks through libcdio.
target_link_libraries(quoril_ui PUBLIC quoril_core Qt6::Widgets Qt6::Multimedia PkgConfig::CDIO)
configure_file(${PROJECT_SOURCE_DIR}/cmake/about_settings.h.in ${PROJECT_BINARY_DIR}/generated/config/about_settings.h
  @ONLY)
target_include_directories(quoril_ui PRIVATE ${PROJECT_BINARY_DIR}/generated)

# The program's start: everything of src/app but main() is testable.
file(GLOB APP_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/app/*.cpp ${PROJECT_SOURCE_DIR}/src/app/*.h)
list(FILTER APP_SOURCES EXCLUDE REGEX "/main\\.cpp$")
add_library(quoril_app STATIC ${APP_SOURCES})
target_link_libraries(quoril_app PUBLIC quoril_ui)

add_executable(quoril ${PROJECT_SOURCE_DIR}/src/app/main.cpp)
target_link_libraries(quoril PRIVATE quoril_app)

if(QUORIL_BUILD_TESTS)
  enable_testing()
  add_subdirectory(tests)
endif()
if(QUORIL_BUILD_BENCH)
  add_subdirectory(bench)
endif()
if(QUORIL_BUILD_FUZZ)
  add_subdirectory(fuzz)
endif()
