// What tests see of the log: the warnings of one log target collected (LogCapture), or handed to a hook as they
// are logged (LogHook), for the life of the object.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/ostream_sink.h>

#include "lib/logging.hpp"

namespace wexo::testing {

// One more sink on a target's logger, which logs warnings and worse meanwhile.
class ScopedSink {
 public:
  ScopedSink(std::string_view target, std::shared_ptr<spdlog::sinks::sink> sink)
      : logger_(log::target(target)), level_(logger_.level()), sink_(std::move(sink)) {
    logger_.sinks().push_back(sink_);
    logger_.set_level(spdlog::level::warn);
  }
  ~ScopedSink() {
    auto& sinks = logger_.sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    logger_.set_level(level_);
  }
  ScopedSink(const ScopedSink&) = delete;
  ScopedSink& operator=(const ScopedSink&) = delete;

 private:
  spdlog::logger& logger_;
  spdlog::level::level_enum level_;
  std::shared_ptr<spdlog::sinks::sink> sink_;
};

class LogCapture {
 public:
  explicit LogCapture(std::string_view target) : sink_(target, make_sink(out_)) {}
  std::string text() const { return out_.str(); }
  int count(std::string_view needle) const {
    const std::string all = out_.str();
    int n = 0;
    for (auto pos = all.find(needle); pos != std::string::npos; pos = all.find(needle, pos + 1)) ++n;
    return n;
  }

 private:
  static std::shared_ptr<spdlog::sinks::sink> make_sink(std::ostringstream& out) {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    sink->set_pattern("%v");
    return sink;
  }

  std::ostringstream out_;
  ScopedSink sink_;
};

// Runs `hook` with each warning of one log target, on the thread that logs it: a test steps in at the moment
// a flow reports something. A warning logged from inside the hook is not handed to it again.
class LogHook {
 public:
  LogHook(std::string_view target, std::function<void(std::string_view line)> hook)
      : sink_(target, std::make_shared<Sink>(std::move(hook))) {}

 private:
  class Sink : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
   public:
    explicit Sink(std::function<void(std::string_view)> hook) : hook_(std::move(hook)) {}

   protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      thread_local bool inside = false;
      if (inside) return;
      inside = true;
      hook_(std::string_view(msg.payload.data(), msg.payload.size()));
      inside = false;
    }
    void flush_() override {}

   private:
    std::function<void(std::string_view)> hook_;
  };

  ScopedSink sink_;
};

}  // namespace wexo::testing
