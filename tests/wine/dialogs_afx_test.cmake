# The class-library layer is compiled into this program itself.
file(GLOB afx_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/afx/*.cpp)
target_sources(${name} PRIVATE ${afx_sources})
include(${CMAKE_CURRENT_SOURCE_DIR}/support/drawn_frames.cmake)
vamor_drawn_frames(${name})
