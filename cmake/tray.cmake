# The tray: PNG decoding of its icons, and (outside release builds) the source tree's icon folder as a
# fallback so a development build finds the images without installing them.

pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
target_link_libraries(wexo_core PUBLIC PkgConfig::LIBPNG)

if(NOT CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
  set_source_files_properties(${CMAKE_SOURCE_DIR}/src/tray/icon.cpp PROPERTIES
    COMPILE_DEFINITIONS "WEXO_SOURCE_TRAY_DIR=\"${CMAKE_SOURCE_DIR}/resources/tray\"")
endif()
