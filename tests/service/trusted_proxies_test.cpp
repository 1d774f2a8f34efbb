// Whose PROXY header is taken: the balancers named, by address or network,
// IPv4 peers also as a dual-stack socket spells them; loopback by default.

#include "service/trusted_proxies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TrustedProxies, APeerIsTrustedWhereTheListNamesIt) {
  const std::vector<std::string> balancers = {"10.99.0.10", "198.51.100.0/24", "2001:db8:1::/48"};
  const struct {
    std::string peer;
    std::vector<std::string> trusted;
    bool taken;
  } cases[] = {
      {"127.0.0.1", {}, true},
      {"127.3.4.5", {}, true},
      {"::1", {}, true},
      {"::ffff:127.0.0.1", {}, true},
      {"10.99.0.10", {}, false},
      {"192.0.2.7", {}, false},
      {"10.99.0.10", balancers, true},
      {"::ffff:10.99.0.10", balancers, true},
      {"10.99.0.11", balancers, false},
      {"127.0.0.1", balancers, false},
      {"198.51.100.255", balancers, true},
      {"198.51.101.0", balancers, false},
      {"2001:db8:1:ffff::1", balancers, true},
      {"2001:db8:2::1", balancers, false},
      {"::ffff:198.51.100.9", {"::ffff:198.51.100.0/120"}, true},
      {"0.0.0.0", {"0.0.0.0/0"}, true},
      {"2001:db8::1", {"0.0.0.0/0"}, false},
      {"2001:db8::1", {"::/0"}, true},
      {"-", {}, false},
      {"", balancers, false},
      {"10.99.0.10 ", balancers, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peer + " among " + testing::PrintToString(c.trusted));
    EXPECT_EQ(isTrustedProxy(c.peer, c.trusted), c.taken);
  }
}

TEST(TrustedProxies, WhatTheOptionTakes) {
  const struct {
    std::string text;
    bool taken;
  } cases[] = {
      {"192.0.2.1", true},       {"192.0.2.0/24", true},  {"192.0.2.0/0", true},  {"2001:db8::/32", true},
      {"::1", true},             {"192.0.2.0/33", false}, {"2001:db8::/129", false}, {"192.0.2.0/", false},
      {"192.0.2.0/-1", false},   {"192.0.2", false},      {"balancer", false},    {"", false},
      {"192.0.2.1/24/8", false}, {"/24", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isProxySource(c.text), c.taken);
  }
}

}  // namespace
