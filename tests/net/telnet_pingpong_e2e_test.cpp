// The program served on a connection to a client that types nothing and
// negotiates every option without end: it answers each of the program's
// answers with its opposite, and asks everything again whenever the program
// is quiet. Its session ends by the idle limit as a silent one does, each
// option is answered no faster than its pace, and the program costs little
// of a processor meanwhile. The program's use is what the kernel counted
// for it when it was reaped.

#include <gtest/gtest.h>
#include <poll.h>
#include <stddef.h>  // libtelnet.h uses size_t without it
#include <libtelnet.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "served_program.h"
#include "session/negotiation_pace.h"
#include "support/pty_process.h"
#include "support/temp_directory.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads what the program sends and answers every negotiation in it with the
// opposite: DO with WONT, WONT with DO, WILL with DONT, DONT with WILL.
class PingPongClient {
 public:
  explicit PingPongClient(int fd) : fd_(fd) {}

  // Every option asked both ways.
  void askEverything() {
    std::string round;
    for (int option = 0; option < 256; ++option) {
      round += negotiation(TELNET_DO, option);
      round += negotiation(TELNET_WILL, option);
    }
    send(round);
  }
  // Plays until the program closes or `until`; false when it is still open.
  bool playUntilClosed(Clock::time_point until) {
    Clock::time_point lastAnswer = Clock::now();
    while (Clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 10) > 0) {
        char buffer[65536];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) return true;
        if (reply(std::string_view(buffer, static_cast<std::size_t>(n)))) lastAnswer = Clock::now();
      }
      if (Clock::now() - lastAnswer > std::chrono::milliseconds(50)) {
        askEverything();
        lastAnswer = Clock::now();
      }
    }
    return false;
  }
  const std::array<long, 256>& answers() const { return answers_; }

 private:
  static std::string negotiation(int verb, int option) {
    return {static_cast<char>(TELNET_IAC), static_cast<char>(verb), static_cast<char>(option)};
  }
  static int opposite(int verb) {
    switch (verb) {
      case TELNET_DO: return TELNET_WONT;
      case TELNET_WONT: return TELNET_DO;
      case TELNET_WILL: return TELNET_DONT;
      default: return TELNET_WILL;
    }
  }
  // Whether `bytes` held a negotiation; each is counted and answered.
  bool reply(std::string_view bytes) {
    std::string answer;
    for (const char c : bytes) {
      const auto byte = static_cast<unsigned char>(c);
      if (verb_ != 0) {
        ++answers_[byte];
        answer += negotiation(opposite(verb_), byte);
        verb_ = 0;
      } else if (afterIac_) {
        if (byte >= TELNET_WILL && byte <= TELNET_DONT) verb_ = byte;
        afterIac_ = false;
      } else {
        afterIac_ = byte == TELNET_IAC;
      }
    }
    send(answer);
    return !answer.empty();
  }
  void send(const std::string& bytes) {
    // What the connection does not take now is dropped, as from a client
    // that does not care.
    if (!bytes.empty()) (void)::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  }

  int fd_;
  bool afterIac_ = false;
  int verb_ = 0;  // the negotiation whose option comes next
  std::array<long, 256> answers_{};
};

TEST(TelnetPingPong, AClientThatOnlyNegotiatesIsSilentAndEndsByTheIdleLimitCostingLittle) {
  TempDirectory files, inbox;
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const std::string log = files.file("log");
  const Clock::time_point began = Clock::now();
  const pid_t program =
      net::startOnConnection(pair[0], {"--telnet", "--inbox", inbox.path(), "--idle-timeout", "1"}, {}, log);
  ASSERT_GT(program, 0);
  close(pair[0]);
  PingPongClient client(pair[1]);
  client.askEverything();
  // The idle limit is a minute; a generous while beyond it.
  const bool closed = client.playUntilClosed(began + std::chrono::minutes(3));
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  if (!closed) kill(program, SIGKILL);
  int status = 0;
  rusage usage{};
  ASSERT_EQ(wait4(program, &status, 0, &usage), program);
  close(pair[1]);

  ASSERT_TRUE(closed) << "still served after " << seconds << " s";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 129);
  EXPECT_NE(readWholeFile(log).find("event=end reason=idle-limit status=129"), std::string::npos) << readWholeFile(log);
  // Besides the program's own requests: two of the binary option, one of others.
  const long most = NegotiationPace::kBurst + 2 + static_cast<long>(seconds * 1000 / NegotiationPace::kGap.count());
  for (int option = 0; option < 256; ++option) {
    EXPECT_LE(client.answers()[option], most) << "option " << option;
  }
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::printf("%.1f s served, %.2f s of a processor\n", seconds, cpu);
  // A tenth of the idle limit, where answering at once took most of it.
  EXPECT_LT(cpu, 6.0);
}

}  // namespace
