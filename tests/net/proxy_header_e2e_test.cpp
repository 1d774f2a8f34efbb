// The built program with --proxy-protocol on a loopback connection, as a
// balancer hands it over: the header read before anything else and not a
// byte more (the window size sent right behind it reaches the session), the
// applicant named in the start line, the balancer's health check heard
// without a line, and what is no header from a trusted balancer, in time,
// closed with nothing shown and one line.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>
#include <string>
#include <vector>

#include "served_program.h"
#include "support/temp_directory.h"
#include "test_network.h"

namespace {

using namespace std::chrono_literals;

const std::string kSignature("\r\n\r\n\0\r\nQUIT\n", 12);
// 192.0.2.7:40000 to 198.51.100.1:2323 over TCP.
const std::string kV2Proxy = kSignature + std::string("\x21\x11\x00\x0c\xc0\x00\x02\x07\xc6\x33\x64\x01\x9c\x40\x09\x13", 16);
const std::string kV2Local = kSignature + std::string("\x20\x00\x00\x00", 4);
// The client's window size, 100x40, unasked.
const std::string kWindowSize("\xff\xfb\x1f\xff\xfa\x1f\x00\x64\x00\x28\xff\xf0", 12);

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A loopback TCP connection: the client's end and the server's.
struct Connection {
  int client = -1, server = -1;
};

Connection connectLoopback() {
  Connection ends;
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(listener);
    return ends;
  }
  ends.client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(ends.client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (connect(ends.client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    ends.server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  }
  close(listener);
  return ends;
}

// Bytes the server sends within `patience`, until it closes.
std::size_t bytesUntilClosed(int fd, std::chrono::milliseconds patience) {
  std::size_t total = 0;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (int reads = 0; reads < 100000 && std::chrono::steady_clock::now() < deadline; ++reads) {
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
  return total;
}

int exitStatus(pid_t pid, std::chrono::seconds patience) {
  int raw = 0;
  if (!net::waitUntil([&] { return waitpid(pid, &raw, WNOHANG) == pid; }, patience)) {
    kill(pid, SIGKILL);
    waitpid(pid, &raw, 0);
    return -1;
  }
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

struct Case {
  std::string name;
  std::vector<std::string> pieces;  // written one at a time, a moment apart
  std::vector<std::string> args;    // besides --telnet --proxy-protocol
  bool session;                     // the session opens: the client hangs up once it is ready
  int status;
  std::string log;  // a regular expression the whole log matches
};

TEST(ProxyHeaderEndToEnd, TheHeaderNamesTheApplicantOrTheConnectionIsClosed) {
  const std::string start = "\\S+ zank-app\\[\\d+\\]: event=start how=telnet ";
  const std::string rest = "(\\S+ zank-app\\[\\d+\\]: event=(ready|end) .*\n)+";
  const std::string refused = "\\S+ zank-app\\[\\d+\\]: event=end how=telnet reason=proxy-header status=1 "
                              "peer=127\\.0\\.0\\.1 port=\\d+ error=";
  const Case cases[] = {
      {"v2, split across reads, the window size right behind it",
       {kV2Proxy.substr(0, 5), kV2Proxy.substr(5, 9), kV2Proxy.substr(14, 8), kV2Proxy.substr(22) + kWindowSize},
       {}, true, 129,
       start + "peer=192\\.0\\.2\\.7 port=40000 via=127\\.0\\.0\\.1\n.*size=100x40\n" + rest},
      {"v1, the window size in the same write",
       {"PROXY TCP6 2001:db8::7 2001:db8::1 51000 2323\r\n" + kWindowSize}, {}, true, 129,
       start + "peer=2001:db8::7 port=51000 via=127\\.0\\.0\\.1\n.*size=100x40\n" + rest},
      {"v1 UNKNOWN keeps the socket's peer", {"PROXY UNKNOWN\r\n" + kWindowSize}, {}, true, 129,
       start + "peer=127\\.0\\.0\\.1 port=\\d+ via=-\n.*size=100x40\n" + rest},
      {"v2 LOCAL and then telnet keeps the socket's peer", {kV2Local, kWindowSize}, {}, true, 129,
       start + "peer=127\\.0\\.0\\.1 port=\\d+ via=-\n.*size=100x40\n" + rest},
      {"v2 LOCAL and the end: a health check", {kV2Local}, {}, false, 0, ""},
      {"no header", {kWindowSize}, {}, false, 1, refused + "\"no PROXY header\"\n"},
      {"a header cut off by the end", {kV2Proxy.substr(0, 20)}, {}, false, 1,
       refused + "\"the connection ended within the PROXY header\"\n"},
      {"a header from an untrusted peer", {kV2Proxy}, {"--trusted-proxy", "192.0.2.1"}, false, 1,
       refused + "\"a peer that is no trusted proxy\"\n"},
      {"a header too slow", {"PROXY TCP4 192.0.2.7 "}, {}, false, 1,
       refused + "\"no whole PROXY header within 5 s\"\n"},
  };
  TempDirectory dir("zank-proxy-e2e");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log = dir.file("session.log");
    std::remove(log.c_str());
    const Connection ends = connectLoopback();
    ASSERT_GE(ends.server, 0);
    std::vector<std::string> args = {"--telnet", "--proxy-protocol", "--inbox", dir.path(), "--log", log};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const pid_t pid = net::startOnConnection(ends.server, args, {"PATH=/usr/bin:/bin"}, dir.file("stderr"));
    close(ends.server);
    for (const std::string& piece : c.pieces) {
      ASSERT_EQ(send(ends.client, piece.data(), piece.size(), MSG_NOSIGNAL), static_cast<ssize_t>(piece.size()));
      std::this_thread::sleep_for(20ms);  // so the reads come apart
    }
    if (c.session) {
      EXPECT_TRUE(net::waitUntil([&] { return readAll(log).find("event=ready") != std::string::npos; }, 30s));
      close(ends.client);
    } else {
      // The "too slow" header waits for the program's patience, not ours.
      if (c.status == 0 || c.pieces.back() != "PROXY TCP4 192.0.2.7 ") shutdown(ends.client, SHUT_WR);
      EXPECT_EQ(bytesUntilClosed(ends.client, 30s), 0u) << "something was shown";
      close(ends.client);
    }
    EXPECT_EQ(exitStatus(pid, 30s), c.status);
    const std::string text = readAll(log);
    EXPECT_TRUE(std::regex_match(text, std::regex(c.log))) << text;
  }
}

}  // namespace
