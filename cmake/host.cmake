# The application context (portable, part of the backend library so tests reach it), the desktop host over
# GTK 3 + WebKitGTK 4.1, the embedded page, the `wexo` executable and its Xvfb smoke test.

target_sources(wexo_core PRIVATE
  ${CMAKE_SOURCE_DIR}/app-config/app_context.cpp
  ${CMAKE_SOURCE_DIR}/app-config/embedded_assets.cpp
  ${CMAKE_SOURCE_DIR}/app-config/permissions.cpp
  ${CMAKE_SOURCE_DIR}/app-config/window_icon.cpp)
target_include_directories(wexo_core PUBLIC ${CMAKE_SOURCE_DIR})

if(NOT WEXO_BUILD_HOST)
  return()
endif()

pkg_check_modules(WEXO_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)

# The page: ui/dist when built (scripts/build-ui); test builds fall back to a stand-in page so the host can
# be tested before the interface exists. A release build without the page stops here.
file(GLOB_RECURSE WEXO_UI_DIST_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/dist/*)
if(EXISTS ${CMAKE_SOURCE_DIR}/ui/dist/index.html)
  set(WEXO_PAGE_DIR ${CMAKE_SOURCE_DIR}/ui/dist)
  set(WEXO_PAGE_FILES ${WEXO_UI_DIST_FILES})
elseif(WEXO_TEST_SEAMS)
  message(WARNING "ui/dist is not built: embedding the stand-in page of tests/smoke/page")
  set(WEXO_PAGE_DIR ${CMAKE_SOURCE_DIR}/tests/smoke/page)
  file(GLOB_RECURSE WEXO_PAGE_FILES CONFIGURE_DEPENDS ${WEXO_PAGE_DIR}/*)
else()
  message(FATAL_ERROR "ui/dist/index.html is missing: build the page first (./scripts/build-ui)")
endif()

add_executable(wexo_embed_assets ${CMAKE_SOURCE_DIR}/src/host/tools/embed_assets.cpp)
target_link_libraries(wexo_embed_assets PRIVATE PkgConfig::BROTLI OpenSSL::Crypto)

set(WEXO_ASSET_TABLE ${CMAKE_BINARY_DIR}/generated/embedded_assets_table.cpp)
add_custom_command(
  OUTPUT ${WEXO_ASSET_TABLE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND wexo_embed_assets ${WEXO_PAGE_DIR} ${WEXO_ASSET_TABLE}
  DEPENDS wexo_embed_assets ${WEXO_PAGE_FILES}
  COMMENT "Embedding the page from ${WEXO_PAGE_DIR}"
  VERBATIM)

file(GLOB WEXO_HOST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/host/*.cpp)
add_library(wexo_host STATIC ${WEXO_HOST_SOURCES} ${WEXO_ASSET_TABLE})
target_link_libraries(wexo_host PUBLIC wexo_core PkgConfig::WEXO_GTK)

add_executable(wexo ${CMAKE_SOURCE_DIR}/src/main.cpp)
target_link_libraries(wexo PRIVATE wexo_host)
set_target_properties(wexo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

if(WEXO_TEST_SEAMS AND EXISTS ${CMAKE_SOURCE_DIR}/tests/smoke/run-smoke)
  find_package(X11 REQUIRED)
  add_executable(wexo_smoke ${CMAKE_SOURCE_DIR}/tests/smoke/smoke_driver.cpp)
  target_link_libraries(wexo_smoke PRIVATE X11::X11 X11::Xtst nlohmann_json::nlohmann_json)
  target_include_directories(wexo_smoke PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  add_test(NAME smoke COMMAND ${CMAKE_SOURCE_DIR}/tests/smoke/run-smoke $<TARGET_FILE:wexo_smoke> $<TARGET_FILE:wexo>)
  set_tests_properties(smoke PROPERTIES TIMEOUT 120)
endif()
