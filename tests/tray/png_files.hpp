// Small PNG files for icon tests, and a scratch folder that goes away with the test.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <png.h>
#include <stdlib.h>

namespace wexo::testing {

inline void write_png(const std::filesystem::path& path, unsigned width = 4, unsigned height = 2) {
  std::filesystem::create_directories(path.parent_path());
  // Four bytes per RGBA pixel, so the default 4 by 2 picture takes 32 bytes, each 0x7f: a
  // half-transparent grey.
  std::vector<unsigned char> rgba(width * height * 4, 0x7f);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  // A row stride of 0 tells libpng that the rows lie packed without padding, as they do in rgba.
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

struct ScratchDir {
  ScratchDir() {
    // mkdtemp overwrites the six X's in place, so the template must be a writable string; path
    // takes the finished name afterwards.
    std::string tmpl = (std::filesystem::temp_directory_path() / "wexo-tray-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    // The error_code overload reports failures without throwing, which a destructor must not do.
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

}  // namespace wexo::testing
