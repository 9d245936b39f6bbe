# The icons of the resource scripts, made from the pixel art in res/icons at
# build time; windres finds them through the include path.
set(VAMOR_ICON_DIR ${CMAKE_BINARY_DIR}/res/icons)
file(GLOB VAMOR_ICON_ART CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/res/icons/*.txt)
set(VAMOR_ICONS "")
foreach(art ${VAMOR_ICON_ART})
  get_filename_component(name ${art} NAME_WE)
  list(APPEND VAMOR_ICONS ${VAMOR_ICON_DIR}/${name}.ico)
endforeach()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(OUTPUT ${VAMOR_ICONS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VAMOR_ICON_DIR}
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/make-icons ${VAMOR_ICON_DIR} ${VAMOR_ICON_ART}
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make-icons ${VAMOR_ICON_ART}
  COMMENT "Drawing the module's icons")
add_custom_target(vamor_icons DEPENDS ${VAMOR_ICONS})

set_source_files_properties(${PROJECT_SOURCE_DIR}/res/dialogs.rc PROPERTIES
  OBJECT_DEPENDS "${VAMOR_ICONS};${PROJECT_SOURCE_DIR}/res/resource.h")
foreach(tgt VamorPub VamorPubProbe)
  add_dependencies(${tgt} vamor_icons)
  target_include_directories(${tgt} PRIVATE ${VAMOR_ICON_DIR})
endforeach()
