#pragma once
// The client's side of a telnet connection, for tests that serve a session
// on the other end of a socket pair: the pair, and the bytes a client sends.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "session/telnet_transport.h"

inline std::string iac(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}

// A size as a client sends it: IAC doubled inside the subnegotiation.
inline std::string windowSize(int cols, int rows) {
  std::string out = iac({TELNET_IAC, TELNET_SB, TELNET_TELOPT_NAWS});
  for (int byte : {cols >> 8, cols & 0xFF, rows >> 8, rows & 0xFF}) {
    out += static_cast<char>(byte);
    if (byte == TELNET_IAC) out += static_cast<char>(byte);
  }
  return out + iac({TELNET_IAC, TELNET_SE});
}

struct SocketPair {
  // SOCK_SEQPACKET keeps each write the session makes a packet of its own.
  explicit SocketPair(int type = SOCK_STREAM) {
    if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds) != 0) ADD_FAILURE() << "no socket pair";
  }
  ~SocketPair() {
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
  void send(std::string_view bytes) const { ASSERT_EQ(write(client(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  std::string receive() const {
    std::string out;
    char buffer[65536];
    for (ssize_t n; (n = recv(client(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    return out;
  }
  // The client types `key` until the connection takes no more; how many.
  std::size_t typeUntilFull(char key) const {
    const std::string chunk(4096, key);
    std::size_t sent = 0;
    for (ssize_t n; (n = ::send(client(), chunk.data(), chunk.size(), MSG_DONTWAIT)) > 0;) sent += static_cast<std::size_t>(n);
    return sent;
  }
  int server() const { return fds[0]; }
  int client() const { return fds[1]; }
  int fds[2] = {-1, -1};
};

