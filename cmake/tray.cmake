# The tray: PNG decoding of its icons, and (outside release builds) the source tree's icon folder as a
# fallback so a development build finds the images without installing them.

pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
target_link_libraries(wexo_core PUBLIC PkgConfig::LIBPNG)

if(NOT CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
  set_source_files_properties(${CMAKE_SOURCE_DIR}/src/tray/icon.cpp PROPERTIES
    COMPILE_DEFINITIONS "WEXO_SOURCE_TRAY_DIR=\"${CMAKE_SOURCE_DIR}/resources/tray\"")
endif()

# The host's tray over Ayatana AppIndicator, and the pictures copied beside the executable.
if(TARGET wexo_host)
  pkg_check_modules(AYATANA REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
  file(GLOB WEXO_HOST_TRAY_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/host/tray/*.cpp)
  target_sources(wexo_host PRIVATE ${WEXO_HOST_TRAY_SOURCES})
  # The indicator tray provides make_tray_backend(); the host's no-tray stand-in must not compete with it.
  get_target_property(WEXO_HOST_ALL_SOURCES wexo_host SOURCES)
  list(FILTER WEXO_HOST_ALL_SOURCES EXCLUDE REGEX "/src/host/tray_none\\.cpp$")
  set_target_properties(wexo_host PROPERTIES SOURCES "${WEXO_HOST_ALL_SOURCES}")
  target_link_libraries(wexo_host PUBLIC PkgConfig::AYATANA)

  file(GLOB WEXO_TRAY_PICTURES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/tray/*.png)
  add_custom_command(TARGET wexo POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:wexo>/resources/tray
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${WEXO_TRAY_PICTURES} $<TARGET_FILE_DIR:wexo>/resources/tray
    VERBATIM)
endif()

# The real program's tray under Xvfb on a private session bus, with and without a (fake) tray host.
if(WEXO_TEST_SEAMS AND TARGET wexo)
  pkg_check_modules(GIO_UNIX REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)
  find_package(X11 REQUIRED)
  add_executable(wexo_fake_tray_host ${CMAKE_SOURCE_DIR}/tests/tray/host/fake_tray_host.cpp)
  target_link_libraries(wexo_fake_tray_host PRIVATE PkgConfig::GIO_UNIX)
  add_executable(wexo_tray_window ${CMAKE_SOURCE_DIR}/tests/tray/host/tray_window.cpp)
  target_link_libraries(wexo_tray_window PRIVATE X11::X11)
  target_include_directories(wexo_tray_window PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  add_executable(wexo_tray_service ${CMAKE_SOURCE_DIR}/tests/tray/host/tray_service.cpp)
  target_link_libraries(wexo_tray_service PRIVATE wexo_test_support)
  add_executable(wexo_tray_menu_probe ${CMAKE_SOURCE_DIR}/tests/tray/host/tray_menu_probe.cpp)
  target_link_libraries(wexo_tray_menu_probe PRIVATE wexo_host wexo_test_support)
  add_test(NAME tray_host COMMAND ${CMAKE_SOURCE_DIR}/tests/tray/host/run-tray-check
           $<TARGET_FILE:wexo_fake_tray_host> $<TARGET_FILE:wexo> $<TARGET_FILE:wexo_tray_window>
           $<TARGET_FILE:wexo_tray_service> $<TARGET_FILE:wexo_tray_menu_probe>)
  set_tests_properties(tray_host PROPERTIES TIMEOUT 300)
endif()
