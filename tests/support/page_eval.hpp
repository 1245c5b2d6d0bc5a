// The page of the real program, read through the host's test-build eval hook (WEXO_TEST_EVAL_DIR). Header-only:
// only the drivers include it.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "support/process_driver.hpp"

namespace wexo::driver {

// Runs a function body in the page through the host's eval hook; its value as text, or none.
class Page {
 public:
  explicit Page(fs::path dir) : dir_(std::move(dir)) { fs::create_directories(dir_); }

  std::optional<std::string> eval(const std::string& script, std::chrono::milliseconds timeout = 10s) {
    // Numbered, so the reply to an earlier request that timed out cannot pass for this one's.
    const std::string body = "// " + std::to_string(++count_) + "\n" + script;
    std::ofstream(dir_ / "request.js.tmp") << body;
    fs::rename(dir_ / "request.js.tmp", dir_ / "request.js");
    nlohmann::json reply;
    const auto answered = [&] {
      reply = nlohmann::json::parse(read_file(dir_ / "reply.json"), nullptr, false);
      return reply.is_object() && reply.value("request", "") == body;
    };
    if (!wait_for(answered, timeout)) return std::nullopt;
    if (!reply.contains("value")) {
      std::cout << "info  page script failed: " << reply.dump() << std::endl;
      return std::nullopt;
    }
    return reply["value"].get<std::string>();
  }

  // Polls a script answering "true" until it does.
  bool wait_until(const std::string& condition, std::chrono::milliseconds timeout) {
    return wait_for([&] { return eval("return String(" + condition + ");", 5s) == "true"; }, timeout, 100ms);
  }

  // The centre of the first element matching the selector, in the page's coordinates.
  std::optional<std::pair<int, int>> centre(const std::string& selector) {
    const auto text = eval("const e = document.querySelector(" + quoted(selector) +
                           "); if (!e) return 'null'; const r = e.getBoundingClientRect();"
                           " return JSON.stringify([Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]);");
    if (!text) return std::nullopt;
    const auto value = nlohmann::json::parse(*text, nullptr, false);
    if (!value.is_array()) return std::nullopt;
    return std::pair<int, int>{value[0].get<int>(), value[1].get<int>()};
  }

  std::string text(const std::string& selector) {
    return eval("const e = document.querySelector(" + quoted(selector) + "); return e ? e.innerText : '';")
        .value_or("");
  }
  std::string attribute(const std::string& selector, const std::string& name) {
    return eval("const e = document.querySelector(" + quoted(selector) + "); return e ? String(e.getAttribute(" +
                quoted(name) + ")) : '';")
        .value_or("");
  }

 private:
  static std::string quoted(const std::string& text) { return nlohmann::json(text).dump(); }

  fs::path dir_;
  int count_ = 0;
};

}  // namespace wexo::driver
