include(${CMAKE_CURRENT_SOURCE_DIR}/support/drawn_frames.cmake)
vamor_drawn_frames(${name})
target_link_libraries(${name} PRIVATE shell32 ole32)
