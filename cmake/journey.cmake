# A new user's first run in the real program under Xvfb: onboarding to home and a connection, against the fake
# peers of tests/journey (the account service on a port of its own, the core download, the privileged service
# running a fake core control API); and quitting it while the download trickles or the service hangs.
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
add_executable(wexo_quit ${CMAKE_SOURCE_DIR}/tests/journey/quit_driver.cpp)
foreach(driver wexo_journey wexo_quit)
  target_link_libraries(${driver} PRIVATE X11::X11 X11::Xtst nlohmann_json::nlohmann_json)
  target_include_directories(${driver} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endforeach()

# The fake tray host (cmake/tray.cmake) shows the window again after a close to the tray.
add_test(NAME journey COMMAND ${CMAKE_SOURCE_DIR}/tests/journey/run-journey
         $<TARGET_FILE:wexo_journey> $<TARGET_FILE:wexo_journey_peers> $<TARGET_FILE:wexo>
         $<TARGET_FILE:wexo_fake_tray_host>)
# Two more disconnects and connects, one while the account service is slow: more time.
set_tests_properties(journey PROPERTIES TIMEOUT 300)

# The tray's Quit, the window's close and SIGTERM while the core download trickles or the service hangs; the
# fake tray host comes from cmake/tray.cmake.
add_test(NAME journey_quit COMMAND ${CMAKE_SOURCE_DIR}/tests/journey/run-quit
         $<TARGET_FILE:wexo_quit> $<TARGET_FILE:wexo_journey_peers> $<TARGET_FILE:wexo>
         $<TARGET_FILE:wexo_fake_tray_host>)
set_tests_properties(journey_quit PROPERTIES TIMEOUT 400)
