// Error codes and messages of the core's control API client, kept in one place.
#pragma once

#include <string_view>

namespace wexo::control_api::errors {

// Holds the code and message texts that the control API client puts into its errors. The timeout
// and unreachable pairs are handed to the HTTP layer, while the others describe a reply that did
// arrive, or a secret that could not be made.
inline constexpr std::string_view kTimeoutCode = "MIHOMO_CONTROL_TIMEOUT";
inline constexpr std::string_view kTimeoutMessage = "Timed out while talking to the mihomo control API";
inline constexpr std::string_view kUnreachableCode = "MIHOMO_CONTROL_UNREACHABLE";
inline constexpr std::string_view kUnreachableMessage = "Cannot reach the mihomo control API";

// The next three pairs stand for a non-2xx status. The status goes into the details, and for
// selection and latency the reply's body as well.
inline constexpr std::string_view kSelectorCode = "MIHOMO_SELECTOR_RESPONSE_ERROR";
inline constexpr std::string_view kSelectorMessage = "mihomo proxy group selection failed";
inline constexpr std::string_view kTrafficCode = "MIHOMO_TRAFFIC_RESPONSE_ERROR";
inline constexpr std::string_view kTrafficMessage = "mihomo traffic snapshot request failed";
inline constexpr std::string_view kDelayCode = "MIHOMO_DELAY_RESPONSE_ERROR";
inline constexpr std::string_view kDelayMessage = "mihomo group latency test failed";

// One code covers three messages, so the message tells which answer was unusable.
inline constexpr std::string_view kBadResponseCode = "MIHOMO_CONTROL_BAD_RESPONSE";
inline constexpr std::string_view kBadConnectionsMessage = "Failed to parse mihomo /connections response";
inline constexpr std::string_view kBadDelayMessage = "Failed to parse mihomo group latency response";
// Used when the latency body is valid JSON but not an object.
inline constexpr std::string_view kInvalidDelayMessage = "mihomo returned an invalid latency result";

// No guessable stand-in is made when the system random source fails.
inline constexpr std::string_view kSecretCode = "MIHOMO_CONTROL_SECRET_UNAVAILABLE";
inline constexpr std::string_view kSecretMessage = "Failed to read system random for the control API secret";

}  // namespace wexo::control_api::errors
