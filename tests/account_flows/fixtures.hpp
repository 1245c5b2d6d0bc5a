// Account records for the account-flow tests: nodes that render, and accounts holding them.
#pragma once

#include <cstdint>
#include <string>

#include "lib/error.hpp"
#include "nodeapi/account.hpp"
#include "support/fake_app.hpp"

namespace wexo::testing {

// A vmess node the configuration writer accepts; `extra` overrides or adds fields.
inline json node_json(std::int64_t id, std::string name, json extra = json::object()) {
  json n = {{"node_id", id},      {"node_name", std::move(name)}, {"node_type", "vmess"},
            {"connect_add", "203.0.113.7"}, {"node_port", 443}};
  for (auto& [k, v] : extra.items()) n[k] = v;
  return n;
}

inline json account_json(json nodes, bool pro = false, int enable = 1) {
  return json{{"uuid", "3f1c-uuid"},
              {"enable", enable},
              {"pro", pro},
              {"traffic", {{"used", 10}, {"total", 1000}, {"remaining", 990}}},
              {"speed_limit", 0},
              {"device_limit", 3},
              {"nodes", std::move(nodes)}};
}

inline nodeapi::MeResponse account_record(const json& value) {
  auto record = nodeapi::parse_me_response(value.dump());  // as it arrives: text
  if (!record) throw std::runtime_error(record.error());
  return *record;
}

// Writes account-cache.json as the program writes it.
inline void write_cache(FakeApp& app, const json& account) {
  app.write_file("account-cache.json", account_record(account).write_json_pretty());
}

}  // namespace wexo::testing
