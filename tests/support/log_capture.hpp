// Collects the warnings of one log target for the life of the object.
#pragma once

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>

#include <spdlog/sinks/ostream_sink.h>

#include "lib/logging.hpp"

namespace wexo::testing {

class LogCapture {
 public:
  explicit LogCapture(std::string_view target) : logger_(log::target(target)), level_(logger_.level()) {
    sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
    sink_->set_pattern("%v");
    logger_.sinks().push_back(sink_);
    logger_.set_level(spdlog::level::warn);
  }
  ~LogCapture() {
    auto& sinks = logger_.sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    logger_.set_level(level_);
  }
  std::string text() const { return out_.str(); }
  int count(std::string_view needle) const {
    const std::string all = out_.str();
    int n = 0;
    for (auto pos = all.find(needle); pos != std::string::npos; pos = all.find(needle, pos + 1)) ++n;
    return n;
  }

 private:
  spdlog::logger& logger_;
  spdlog::level::level_enum level_;
  std::ostringstream out_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

}  // namespace wexo::testing
