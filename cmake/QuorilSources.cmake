# One static library per layer (src/<layer>), each linking only the layers below it. The layers are
# globbed so that a new file needs no edit here; see ../README.md for the layout.
set(QUORIL_LAYERS platform engine imgutil sequons effects tools kernels widgets audio config saver app)

# What a target of a layer may include: a folder of links to that layer's source folder and to those
# below it, and nothing else, so that an include of a layer above does not compile.
function(quoril_layer_view target layer)
  set(view ${PROJECT_BINARY_DIR}/layers/${layer})
  file(MAKE_DIRECTORY ${view})
  foreach(below ${QUORIL_LAYERS})
    if(NOT IS_SYMLINK ${view}/${below})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${below} ${view}/${below} SYMBOLIC)
    endif()
    if(below STREQUAL layer)
      break()
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE ${view})
endfunction()

# A library of the layer's files; `kind` is STATIC or OBJECT, the rest are what it links.
function(quoril_layer_library layer kind)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${layer}/*.cpp
       ${PROJECT_SOURCE_DIR}/src/${layer}/*.h)
  add_library(quoril_${layer} ${kind} ${sources})
  quoril_layer_view(quoril_${layer} ${layer})
  target_link_libraries(quoril_${layer} PUBLIC ${ARGN})
endfunction()

quoril_layer_library(platform STATIC Qt6::Core Qt6::Gui Qt6::Widgets PkgConfig::HWY PkgConfig::XKBCOMMON)
# The vector layer: the one place that may name a processor's instructions.
file(GLOB LANES_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/lanes/*.cpp
     ${PROJECT_SOURCE_DIR}/src/platform/lanes/*.h)
target_sources(quoril_platform PRIVATE ${LANES_SOURCES})
# The preview asks X11 about its host window; the saver reads the screen and the keyboard's map.
if(XCB_FOUND)
  target_link_libraries(quoril_platform PUBLIC PkgConfig::XCB PkgConfig::XKBCOMMON_X11 PkgConfig::XCB_XINPUT
                        PkgConfig::XCB_DAMAGE)
  target_compile_definitions(quoril_platform PRIVATE QUORIL_HAVE_XCB)
endif()

quoril_layer_library(engine STATIC quoril_platform)
file(GLOB CORE_RESOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/core/*.qrc)
target_sources(quoril_engine PRIVATE ${CORE_RESOURCES})

quoril_layer_library(imgutil STATIC quoril_engine
  PkgConfig::JPEG PkgConfig::TIFF PkgConfig::PNG PkgConfig::OPENJP2 PkgConfig::FFMPEG)
quoril_layer_library(sequons STATIC quoril_imgutil)
quoril_layer_library(effects STATIC quoril_sequons)

# The tool classes' warps are defined with their kernels (src/kernels includes src/tools, never the
# other way round), so the two folders link as one library: each compiles against its own view, and
# quoril_kernels holds the objects of both.
quoril_layer_library(tools OBJECT quoril_effects)
quoril_layer_library(kernels STATIC quoril_tools)

quoril_layer_library(widgets STATIC quoril_kernels)
# The audio panel plays files through Qt Multimedia and CD tracks through libcdio.
quoril_layer_library(audio STATIC quoril_widgets Qt6::Multimedia PkgConfig::CDIO)

quoril_layer_library(config STATIC quoril_audio)
file(GLOB UI_RESOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/ui/*.qrc)
target_sources(quoril_config PRIVATE ${UI_RESOURCES})
configure_file(${PROJECT_SOURCE_DIR}/cmake/about_settings.h.in ${PROJECT_BINARY_DIR}/generated/config/about_settings.h
  @ONLY)
target_include_directories(quoril_config PRIVATE ${PROJECT_BINARY_DIR}/generated)

quoril_layer_library(saver STATIC quoril_config)

# The program's start: everything of src/app but main() is testable.
quoril_layer_library(app STATIC quoril_saver)
get_target_property(app_sources quoril_app SOURCES)
list(FILTER app_sources EXCLUDE REGEX "/main\\.cpp$")
set_property(TARGET quoril_app PROPERTY SOURCES ${app_sources})

add_executable(quoril ${PROJECT_SOURCE_DIR}/src/app/main.cpp)
quoril_layer_view(quoril app)
target_link_libraries(quoril PRIVATE quoril_app)

# Writes a run configuration of chosen tools and effects: for the latency measure (see
# bench/README.md), and for the end-to-end tests, whose saver must capture again and again by itself.
if(QUORIL_BUILD_TESTS OR QUORIL_BUILD_BENCH)
  add_executable(quoril-quo ${PROJECT_SOURCE_DIR}/bench/quoril_quo.cpp)
  quoril_layer_view(quoril-quo engine)
  target_link_libraries(quoril-quo PRIVATE quoril_engine)
  set_target_properties(quoril-quo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endif()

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
