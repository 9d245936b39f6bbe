# The host program gets resources of its own with the module's numbers.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(host_icon_dir ${CMAKE_BINARY_DIR}/tests/icons)
add_custom_command(OUTPUT ${host_icon_dir}/host_icon.ico
  COMMAND ${CMAKE_COMMAND} -E make_directory ${host_icon_dir}
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/make-icons ${host_icon_dir}
          ${CMAKE_CURRENT_SOURCE_DIR}/support/host_icon.txt
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make-icons ${CMAKE_CURRENT_SOURCE_DIR}/support/host_icon.txt)
set(host_rc ${CMAKE_CURRENT_SOURCE_DIR}/${name}.rc)
target_sources(${name} PRIVATE ${host_rc})
set_source_files_properties(${host_rc} PROPERTIES OBJECT_DEPENDS ${host_icon_dir}/host_icon.ico)
target_include_directories(${name} PRIVATE ${host_icon_dir})
include(${CMAKE_CURRENT_SOURCE_DIR}/support/drawn_frames.cmake)
vamor_drawn_frames(${name})
