# The account service endpoint document is build input: compiled into wexo_core as a string constant.
# Test builds compile a loopback endpoint instead, so no test can ever reach the real service.
if(WEXO_TEST_SEAMS)
  set(WEXO_API_JSON_DEFAULT ${CMAKE_SOURCE_DIR}/tests/config/api.json)
else()
  set(WEXO_API_JSON_DEFAULT ${CMAKE_SOURCE_DIR}/src/config/api.json)
endif()
set(WEXO_API_JSON ${WEXO_API_JSON_DEFAULT} CACHE FILEPATH "Endpoint document compiled into the program")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${WEXO_API_JSON})
file(READ ${WEXO_API_JSON} WEXO_API_JSON_TEXT)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/wexo/api_json.hpp CONTENT [=[
// Generated from src/config/api.json; do not edit.
#pragma once
#include <string_view>
namespace wexo::constants::generated {
inline constexpr std::string_view kApiJson = R"wexo_api_json(@WEXO_API_JSON_TEXT@)wexo_api_json";
}
]=] @ONLY)

# AFL++ fuzz target of the account record decoder, built on demand: -DWEXO_FUZZ=ON with CXX=afl-g++ (tests/fuzz/run.sh).
option(WEXO_FUZZ "Build the AFL++ fuzz targets in tests/fuzz" OFF)
if(WEXO_FUZZ)
  file(GLOB WEXO_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
  foreach(src IN LISTS WEXO_FUZZ_SOURCES)
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE wexo_core)
  endforeach()
endif()
