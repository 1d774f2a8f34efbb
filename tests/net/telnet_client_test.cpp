// The telnet client against a small loopback peer built on libtelnet: what
// it negotiates, how it reads a CP437 screen, and that its garbage arrives
// as the negotiations it claims to be and never as keys.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <stddef.h>  // libtelnet.h uses size_t without it
#include <libtelnet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console/cp437.h"
#include "support/application_script.h"
#include "support/telnet_client.h"

namespace {

using Clock = std::chrono::steady_clock;

// A telnet server for one connection: asks for everything a BBS server
// would, draws `screen` once it knows the client's type, and records what
// the client tells it until the client closes.
class LoopbackPeer {
 public:
  explicit LoopbackPeer(std::string screen) : screen_(std::move(screen)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(listener_, 1) == 0 &&
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port_ = ntohs(address.sin_port);
      thread_ = std::thread([this] { serve(); });
    }
  }
  ~LoopbackPeer() {
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }

  int port() const { return port_; }
  // Waits for the peer to finish (the client closed, or ten seconds).
  void finish() {
    if (thread_.joinable()) thread_.join();
  }

  std::string terminalType;
  std::vector<std::pair<int, int>> windowSizes;
  std::vector<unsigned char> clientWill, clientDo;
  std::string data;

 private:
  static void onEvent(telnet_t* telnet, telnet_event_t* event, void* self) {
    static_cast<LoopbackPeer*>(self)->handle(telnet, *event);
  }
  void handle(telnet_t* telnet, const telnet_event_t& event) {
    switch (event.type) {
      case TELNET_EV_SEND:
        send(fd_, event.data.buffer, event.data.size, MSG_NOSIGNAL);
        break;
      case TELNET_EV_DATA:
        data.append(event.data.buffer, event.data.size);
        break;
      case TELNET_EV_WILL:
        clientWill.push_back(event.neg.telopt);
        if (event.neg.telopt == TELNET_TELOPT_TTYPE) telnet_ttype_send(telnet);
        break;
      case TELNET_EV_DO:
        clientDo.push_back(event.neg.telopt);
        break;
      case TELNET_EV_TTYPE:
        if (event.ttype.cmd == TELNET_TTYPE_IS) {
          const bool first = terminalType.empty();
          terminalType = event.ttype.name;
          if (first) telnet_send(telnet, screen_.data(), screen_.size());
        }
        break;
      case TELNET_EV_SUBNEGOTIATION:
        if (event.sub.telopt == TELNET_TELOPT_NAWS && event.sub.size == 4) {
          const auto* b = reinterpret_cast<const unsigned char*>(event.sub.buffer);
          windowSizes.emplace_back(b[0] << 8 | b[1], b[2] << 8 | b[3]);
        }
        break;
      default:
        break;
    }
  }
  void serve() {
    pollfd waiting{listener_, POLLIN, 0};
    if (poll(&waiting, 1, 10000) != 1) return;
    fd_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    static const telnet_telopt_t kOptions[] = {
        {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},  {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
        {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},  {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
        {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},    {-1, 0, 0},
    };
    telnet_t* telnet = telnet_init(kOptions, onEvent, 0, this);
    telnet_negotiate(telnet, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(telnet, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet, TELNET_DO, TELNET_TELOPT_TTYPE);
    telnet_negotiate(telnet, TELNET_DO, TELNET_TELOPT_NAWS);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    char buffer[4096];
    while (Clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) != 1) continue;
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      telnet_recv(telnet, buffer, static_cast<std::size_t>(n));
    }
    telnet_free(telnet);
    close(fd_);
  }

  std::string screen_;
  int listener_ = -1, fd_ = -1, port_ = 0;
  std::thread thread_;
};

// Light green text at row 5, column 10: a CP437 glyph, the glyph 0xFF (which
// the peer's telnet doubles as IAC IAC) and plain letters.
const std::string kScreen = std::string("\x1b[2J\x1b[5;10H\x1b[92m") + "\x80\xff" + "MoRe";

TEST(TelnetClient, NegotiatesTypeSizeBinaryAndEchoAndReadsACp437Screen) {
  struct Case {
    std::string type;
    int cols, rows;
  };
  for (const Case& c : {Case{"ANSI", 80, 25}, Case{"XTERM-256COLOR", 132, 50}, Case{"syncterm", 255, 256}}) {
    SCOPED_TRACE(c.type);
    LoopbackPeer peer(kScreen);
    ASSERT_NE(peer.port(), 0);
    net::TelnetClient client({c.type, c.cols, c.rows, VtScreen::Glyphs::Cp437, std::nullopt});
    ASSERT_TRUE(client.connect(peer.port()));
    ASSERT_TRUE(client.waitFor({"Ç\u00a0MoRe", 5, 10, 10}, std::chrono::seconds(10))) << client.dump();
    EXPECT_FALSE(client.shows({"Ç\u00a0MoRe", 5, 10, 7})) << "the colour is not taken into account";
    EXPECT_TRUE(client.peerWill(TELNET_TELOPT_ECHO));
    EXPECT_TRUE(client.peerWill(TELNET_TELOPT_SGA));
    EXPECT_TRUE(client.peerWill(TELNET_TELOPT_BINARY));
    EXPECT_TRUE(client.peerDo(TELNET_TELOPT_BINARY));
    // A key of 0xFF must reach the peer as one byte, after libtelnet undoubles it.
    client.sendKeys(std::string("\xff", 1) + "\r");
    client.typeText("é");
    client.finish();
    peer.finish();
    EXPECT_EQ(peer.terminalType, c.type);
    ASSERT_EQ(peer.windowSizes.size(), 1u);
    EXPECT_EQ(peer.windowSizes[0], std::make_pair(c.cols, c.rows));
    EXPECT_EQ(peer.data, "\xff\r\x82");
  }
}

TEST(TelnetClient, ReadsUtf8GlyphsInUtf8Mode) {
  LoopbackPeer peer("\x1b[3;1H\u2500\u2550 ZaNK");
  net::TelnetClient client({"XTERM-256COLOR", 80, 25, VtScreen::Glyphs::Utf8, std::nullopt});
  ASSERT_TRUE(client.connect(peer.port()));
  EXPECT_TRUE(client.waitFor({"─═ ZaNK", 3, 1, -1}, std::chrono::seconds(10))) << client.dump();
  client.typeText("é");
  client.finish();
  peer.finish();
  EXPECT_EQ(peer.data, "\u00e9");
}

TEST(TelnetClient, HostileBytesArriveAsNegotiationsAndNeverAsKeys) {
  LoopbackPeer peer("\x1b[1;1Hready");
  net::TelnetClient client;
  ASSERT_TRUE(client.connect(peer.port()));
  ASSERT_TRUE(client.waitFor({"ready", 1, 1, -1}, std::chrono::seconds(10))) << client.dump();
  client.sendRaw(net::hostileOpening());
  client.sendKeys("ok");
  client.sendRaw(net::hostileMidForm());
  client.sendKeys("\r");
  client.finish();
  peer.finish();
  EXPECT_EQ(peer.data, "ok\r");
  // The client's own answer, then 0x0, 65535x65535 (IAC doubled inside the
  // subnegotiation) and a sane size after each burst.
  const std::vector<std::pair<int, int>> sizes = {{80, 25}, {0, 0}, {65535, 65535}, {80, 25}, {80, 25}};
  EXPECT_EQ(peer.windowSizes, sizes);
  EXPECT_EQ(peer.terminalType, std::string(10 * 1024, 'X'));
}

TEST(TelnetClient, SessionScriptsKnowTheirFileAndReachTheChosenRole) {
  // The answers follow the session number: different sessions, different
  // files, and the role cycles through all six.
  EXPECT_NE(net::expectedFile(net::applicationFor(3)), net::expectedFile(net::applicationFor(9)));
  for (int session = 0; session < 6; ++session) {
    const net::Application application = net::applicationFor(session);
    const std::vector<net::Step> steps = net::stepsToForm(application, net::enterFor(session));
    // Title key, Right, Enter, one Down per role above it, Enter on it.
    EXPECT_EQ(steps.size(), 4u + static_cast<std::size_t>(session));
    EXPECT_EQ(steps.back().waitFor.row, 10 + session);
    EXPECT_EQ(steps.back().send, net::enterFor(session));
    const std::string file = net::expectedFile(application);
    for (const std::string& answer : application.answers) {
      EXPECT_NE(file.find(cp437::fromUtf8(answer)), std::string::npos) << answer;
    }
  }
}

}  // namespace
