/*
 * Builds the core's configuration as an ordered JSON tree and turns it into YAML text.
 * build_document checks the account, collects the rendered entries together with their names,
 * reads the controller secret and then fills the tree key by key; render_config adds the YAML
 * step. The groups are made from the collected names, so a node they list has an entry in the same
 * document. The mode in the input changes the member order of the groups, not the document's own
 * mode.
 */
#include "mihomo_config/render_config.hpp"

#include "control_api/endpoint.hpp"
#include "lib/unicode.hpp"
#include "mihomo_config/errors.hpp"
#include "mihomo_config/helpers.hpp"
#include "mihomo_config/names.hpp"
#include "mihomo_config/proxy_list.hpp"
#include "mihomo_config/urls.hpp"
#include "mihomo_config/yaml_writer.hpp"

namespace wexo::mihomo_config {
namespace {

using state::ProxyMode;

ordered_json dns_section() {
  const ordered_json nameservers = {"1.1.1.1", "8.8.8.8", "8.8.4.4"};
  return ordered_json{
      {"enable", true},
      {"ipv6", false},
      {"enhanced-mode", "redir-host"},
      {"nameserver", nameservers},
      {"fallback", {"223.5.5.5", "223.6.6.6", "119.29.29.29", "77.88.8.8", "77.88.8.1"}},
      {"fallback-lazy-query", true},
      {"fallback-filter", {{"geoip", false}, {"ipcidr", {"0.0.0.0/32", "127.0.0.1/32", "240.0.0.0/4"}}}},
      {"proxy-server-nameserver", nameservers},
  };
}

// Port 53 traffic is handed to the core's own DNS, so this section relies on dns_section;
// build_document adds the two together.
ordered_json tun_section() {
  return ordered_json{{"enable", true},
                      {"stack", "system"},
                      {"auto-route", true},
                      {"auto-detect-interface", true},
                      {"dns-hijack", {"any:53"}}};
}

// Sniffing recovers host names from connections that arrive with just an address, which lets the
// domain rules match them.
ordered_json sniffer_section() {
  return ordered_json{{"enable", true},
                      {"sniff", {{"TLS", {{"ports", {443}}}}, {"HTTP", {{"ports", {80}}}}}}};
}

// The user's node first when it was rendered, then the others; AUTO first in smart mode, last otherwise.
ordered_json proxy_members(const std::vector<std::string>& names, const ConfigInput& input) {
  // Views a string inside names, so it stays valid while names does. A selected node that was not
  // rendered leaves it empty, and the list then starts without a preference.
  std::optional<std::string_view> selected;
  if (input.selectedName) {
    for (const auto& name : names) {
      if (name == *input.selectedName) selected = name;
    }
  }
  ordered_json members = ordered_json::array();
  // A select group starts on its first member, and store-selected is false, so this order picks
  // the default. With B selected, smart mode gives AUTO, B, then the rest; other modes give B, the
  // rest, then AUTO.
  if (input.mode == ProxyMode::smart) members.push_back(kAutoGroup);
  if (selected) members.push_back(std::string(*selected));
  for (auto& name : other_proxy_names(names, selected)) members.push_back(std::move(name));
  if (input.mode != ProxyMode::smart) members.push_back(kAutoGroup);
  return members;
}

ordered_json proxy_groups(const std::vector<std::string>& names, const ConfigInput& input) {
  ordered_json all = ordered_json::array();
  for (const auto& name : names) all.push_back(name);
  // Global mode shows up here as PROXY before DIRECT in FINAL, so unmatched traffic is proxied by
  // default; the other modes start with DIRECT.
  const bool global = input.mode == ProxyMode::global;
  return ordered_json::array({
      ordered_json{{"name", kAutoGroup},
                   {"type", "url-test"},
                   {"url", kConnectivityCheckUrl},
                   {"interval", 300},
                   {"tolerance", 300},
                   {"proxies", std::move(all)}},
      ordered_json{{"name", kProxyGroup}, {"type", "select"}, {"proxies", proxy_members(names, input)}},
      ordered_json{{"name", kFinalGroup},
                   {"type", "select"},
                   {"proxies", global ? ordered_json{kProxyGroup, kDirect} : ordered_json{kDirect, kProxyGroup}}},
  });
}

}  // namespace

Result<ordered_json> build_document(std::span<const nodeapi::NodeDto> nodes, const ConfigInput& input) {
  if (unicode::trim(input.uuid).empty()) {
    return fail(std::string(errors::kAccountMissingCode), std::string(errors::kAccountMissingMessage));
  }

  std::vector<std::string> names;
  ordered_json proxies = ordered_json::array();
  // Names and entries are appended in step, so both lists have the same order and length.
  for (auto& listed : list_proxies(nodes, input)) {
    names.push_back(std::move(listed.proxy.name));
    proxies.push_back(ordered_json(listed.proxy.entry));  // keeps the entry's ascending key order
  }
  // Without this stop the AUTO group would be written with an empty proxies list.
  if (names.empty()) {
    return fail(std::string(errors::kNoRenderableCode), std::string(errors::kNoRenderableMessage));
  }

  // Read after the account and node checks, so their errors come before a missing or bad secret.
  auto secret = TRY(control_api::control_api_secret());

  ordered_json doc = ordered_json::object();
  doc["mode"] = "rule";
  doc["profile"] = ordered_json{{"store-selected", false}, {"store-fake-ip", true}};
  doc["log-level"] = "silent";
  doc["external-controller"] = "127.0.0.1:" + std::to_string(control_api::controller_port());
  doc["secret"] = std::move(secret);
  doc["mixed-port"] = input.mixedPort;
  if (input.dnsAndTun) {
    doc["dns"] = dns_section();
    doc["tun"] = tun_section();
  }
  doc["sniffer"] = sniffer_section();
  doc["proxies"] = std::move(proxies);
  doc["proxy-groups"] = proxy_groups(names, input);
  doc["rule-providers"] = ordered_json{{"gfw",
                                        {{"type", "http"},
                                         {"behavior", "domain"},
                                         {"url", kGfwRuleListUrl},
                                         {"path", "./ruleset/gfw.yaml"},
                                         {"interval", 86400}}}};
  // Rules are tried from the top and the first match wins, so MATCH, which takes everything, has
  // to stay last. The name gfw must equal the key under rule-providers, and PROXY and FINAL must
  // be group names.
  doc["rules"] = ordered_json{"GEOIP,LAN,DIRECT,no-resolve", "RULE-SET,gfw,PROXY", "MATCH,FINAL"};
  return doc;
}

Result<std::string> render_config(std::span<const nodeapi::NodeDto> nodes, const ConfigInput& input) {
  auto doc = TRY(build_document(nodes, input));
  auto text = write_yaml(doc);
  if (!text) {
    // The writer reports plain text, which travels as the reason of the coded error.
    return fail(std::string(errors::kRenderFailedCode), std::string(errors::kRenderFailedMessage),
                json{{"reason", text.error()}});
  }
  return std::move(*text);
}

}  // namespace wexo::mihomo_config
