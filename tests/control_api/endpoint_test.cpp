/*
 * Checks the building blocks of a control API call: path encoding, headers, the base64url secret
 * and the choice of a local port. The secret and the port must stay the same across repeated
 * calls, since both ends of a connection depend on them. Two tests change the surroundings first,
 * by failing the random source or by occupying port 9090.
 */
#include <set>
#include <string>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "control_api/endpoint.hpp"

namespace wexo::control_api {
namespace {

TEST(ControlEndpoint, PercentEncoding) {
  struct Case {
    const char *in, *out;
  };
  // Encoding works on UTF-8 bytes, so é becomes the two escapes %C3%A9. Letters, digits and the
  // marks - . _ ~ pass through unchanged.
  const Case cases[] = {
      {"PROXY", "PROXY"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"my group", "my%20group"},
      {"a/b?c", "a%2Fb%3Fc"},
      {"é", "%C3%A9"},
      {"%", "%25"},
      {"https://www.gstatic.com/generate_204", "https%3A%2F%2Fwww.gstatic.com%2Fgenerate_204"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_path_segment(c.in), c.out) << c.in;
}

TEST(ControlEndpoint, Headers) {
  using H = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(controller_headers(false, "s"), (H{{"Authorization", "Bearer s"}}));
  EXPECT_EQ(controller_headers(true, "s"), (H{{"Content-Type", "application/json"}, {"Authorization", "Bearer s"}}));
}

TEST(ControlEndpoint, Base64Url) {
  EXPECT_EQ(base64url(""), "");
  EXPECT_EQ(base64url("f"), "Zg");
  EXPECT_EQ(base64url("fo"), "Zm8");
  EXPECT_EQ(base64url("foo"), "Zm9v");
  // These three bytes split into the 6-bit values 62, 63, 62, 63, which plain base64 would write
  // as + and /. The shorter inputs above show that no = padding is added.
  EXPECT_EQ(base64url("\xfb\xff\xbf"), "-_-_");
}

TEST(ControlEndpoint, SecretIsMadeOnceFromRandomBytes) {
  auto first = control_api_secret();
  auto second = control_api_secret();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  // 43 characters without padding correspond to 32 bytes: 256 bits in groups of 6, rounded up.
  EXPECT_EQ(first->size(), 43u);
  EXPECT_EQ(first->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  std::set<std::string> made;
  for (int i = 0; i < 20; ++i) made.insert(*generate_secret());
  EXPECT_EQ(made.size(), 20u);
}

TEST(ControlEndpoint, NoRandomNoSecret) {
  testing::fail_random_source(true);
  auto secret = control_api_secret();
  ASSERT_FALSE(secret);
  EXPECT_EQ(secret.error().code, "MIHOMO_CONTROL_SECRET_UNAVAILABLE");
  EXPECT_EQ(secret.error().message, "Failed to read system random for the control API secret");
  testing::fail_random_source(false);
  EXPECT_TRUE(control_api_secret());  // a later reader gets one once the source answers
}

TEST(ControlEndpoint, PortFallsBackWhen9090IsTaken) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(9090);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The bind fails if another process owns the port, so held records whether closing fd frees 9090
  // for the second pick.
  const bool held = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 1) == 0;
  const auto port = pick_controller_port();
  ::close(fd);
  EXPECT_NE(port, 9090);  // held by us, or by someone else
  EXPECT_NE(port, 0);
  if (held) {
    EXPECT_EQ(pick_controller_port(), 9090);
  }
  EXPECT_EQ(controller_port(), controller_port());
  EXPECT_EQ(base_url(), "http://127.0.0.1:" + std::to_string(controller_port()));
}

}  // namespace
}  // namespace wexo::control_api
