include(${CMAKE_CURRENT_SOURCE_DIR}/support/drawn_frames.cmake)
vamor_drawn_frames(${name})
