# A new user's first run in the real program under Xvfb: onboarding to home and a connection, against the fake
# peers of tests/journey (the account service at the address test builds compile in, the core download, the
# privileged service running a fake core control API).
if(NOT WEXO_TEST_SEAMS OR NOT TARGET wexo)
  return()
endif()
# The journey needs the real page, not the host's stand-in (cmake/host.cmake).
if(NOT WEXO_PAGE_DIR STREQUAL "${CMAKE_SOURCE_DIR}/ui/dist")
  message(WARNING "ui/dist is not built: no journey test")
  return()
endif()

add_executable(wexo_journey_peers ${CMAKE_SOURCE_DIR}/tests/journey/fake_peers.cpp)
target_link_libraries(wexo_journey_peers PRIVATE wexo_test_support)

find_package(X11 REQUIRED)
add_executable(wexo_journey ${CMAKE_SOURCE_DIR}/tests/journey/journey_driver.cpp)
target_link_libraries(wexo_journey PRIVATE X11::X11 nlohmann_json::nlohmann_json)
target_include_directories(wexo_journey PRIVATE ${CMAKE_SOURCE_DIR}/tests)

add_test(NAME journey COMMAND ${CMAKE_SOURCE_DIR}/tests/journey/run-journey
         $<TARGET_FILE:wexo_journey> $<TARGET_FILE:wexo_journey_peers> $<TARGET_FILE:wexo>)
# Two more disconnects and connects, one while the account service is slow: more time.
set_tests_properties(journey PROPERTIES TIMEOUT 300)
