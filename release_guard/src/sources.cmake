# Adds version policy, self-update and error reporting to the app library.
file(GLOB release_guard_sources CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/*.cpp ${CMAKE_CURRENT_LIST_DIR}/*.h)
target_sources(app PRIVATE ${release_guard_sources})
target_include_directories(app PUBLIC ${CMAKE_CURRENT_LIST_DIR})
