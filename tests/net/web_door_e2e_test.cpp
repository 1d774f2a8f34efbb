// The program as the web page's door: the upgrade answered or refused as a
// browser and the front server meet it, a whole application typed through
// WebSocket messages, and every way such a session ends, as the page and the
// operator's log see them.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "served_program.h"
#include "support/child_outcome.h"
#include "support/pty_process.h"
#include "support/temp_directory.h"
#include "support/web_frames.h"

namespace {

using namespace std::chrono_literals;

// Both the origin the program is told to accept and the one the page's requests carry, so the two
// agree unless a case changes its request.
constexpr const char* kOrigin = "http://127.0.0.1:8080";

// The end of `child`, however long the session's own patience.
int endOf(pid_t child) { return endWithin(child, 20s); }

// What the connection brought until it closed, or `patience` ran out.
std::string readUntilClosed(int fd, std::chrono::milliseconds patience = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  std::string text;
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // Waiting in slices of 100 ms brings the loop back to the deadline even when nothing arrives;
    // an interrupted poll is just tried again.
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    // A close and a read error both end the wait, and what came before is still returned.
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// The program with --web on one end of a socket pair, as systemd hands it
// nginx's connection on the UNIX socket; the test holds the other end.
struct WebDoor {
  TempDirectory files, inbox;
  // The test's end of the connection. Whoever hands it to a client sets this back to -1, or it
  // would be closed twice, perhaps after its number has been given to another file.
  int ours = -1;
  pid_t child = -1;

  // The arguments in `more` follow the usual ones, and `inboxPath` replaces the door's own inbox
  // when not empty. If no socket pair can be made, child stays -1, which a test must check before
  // it goes on.
  explicit WebDoor(std::vector<std::string> more = {}, const std::string& inboxPath = "") {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
    std::vector<std::string> args = {"--web", "--web-origin", kOrigin, "--inbox",
                                     inboxPath.empty() ? inbox.path() : inboxPath};
    args.insert(args.end(), more.begin(), more.end());
    child = net::startOnConnection(pair[0], args, {"PATH=/usr/bin:/bin"}, log());
    // With this copy still open, the test would never see the connection close when the program
    // exits. The other end is close-on-exec, so the program does not hold its own peer open
    // either.
    close(pair[0]);
    ours = pair[1];
  }
  // Ends a program that a failed assertion left running. Once a test has reaped the child, waitpid
  // returns -1 rather than 0, so no signal goes to an id that may be in use again. The body runs
  // before the members are destroyed, so the program is gone before its log and inbox directories
  // are.
  ~WebDoor() {
    if (ours >= 0) close(ours);
    if (child > 0 && waitpid(child, nullptr, WNOHANG) == 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }
  std::string log() const { return files.file("log"); }
  std::string logText() const { return readWholeFile(log()); }
};

net::ClientOptions overTheWeb(std::vector<std::string> headers) {
  net::ClientOptions options;
  options.web = net::WebRequest{kOrigin, std::move(headers)};
  return options;
}

TEST(WebDoor, AWholeApplicationFromThePageLandsInTheInboxNamingTheBrowser) {
  if (!net::commandAvailable("sh")) GTEST_SKIP() << "no shell for the group's command";
  TempDirectory told;
  WebDoor door({"--on-application", "printf %s \"$ZANK_APP_PEER\" > " + told.file("peer")});
  ASSERT_GT(door.child, 0);
  net::TelnetClient client(overTheWeb({"X-Real-IP: 203.0.113.7"}));
  ASSERT_TRUE(client.adopt(door.ours)) << client.webAnswer();
  door.ours = -1;  // the client's now
  const int session = 3;
  const std::vector<std::string> problems = net::wholeApplicationProblems(client, session, door.inbox.path());
  EXPECT_TRUE(problems.empty()) << problems.front() << "\n" << client.dump();
  // The program's end closes the WebSocket as it should, not the connection alone.
  EXPECT_TRUE(client.waitClosed());
  // 1000 is WebSocket's code for a normal closure.
  EXPECT_EQ(client.webCloseCode(), 1000);
  client.finish();
  EXPECT_EQ(endOf(door.child), 0);
  const std::string log = door.logText();
  // The newline in the searched text pins via=web as the last field of the line. The header gives
  // an address but no port, hence the dash.
  EXPECT_NE(log.find("event=start how=web peer=203.0.113.7 port=- via=web\n"), std::string::npos) << log;
  // The group's command is told the browser's address; it runs on its own,
  // so it may finish after the session.
  const auto until = std::chrono::steady_clock::now() + 20s;
  // Waits for content, not for the file: the shell creates it for the redirection before printf
  // writes to it.
  while (readWholeFile(told.file("peer")).empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(readWholeFile(told.file("peer")), "203.0.113.7") << log;
}

// Anyone may send X-Real-IP; only the front server's UNIX socket is
// believed. On a TCP socket the applicant is the socket's peer.
TEST(WebDoor, OnATcpSocketTheHeaderIsIgnoredAndAClosedPageHangsUp) {
  TempDirectory files, inbox;
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port is left at zero, so the kernel picks a free one, and getsockname reads it back before
  // the client's thread needs it.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  net::TelnetClient client(overTheWeb({"X-Real-IP: 203.0.113.7"}));
  // The client connects on a thread of its own because its upgrade can be answered only after this
  // thread has accepted the connection and started the program. The join below comes before the
  // client is used here again.
  std::thread connecting([&] { client.connect(ntohs(address.sin_port)); });
  const int accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(accepted, 0);
  const std::string log = files.file("log");
  const pid_t child = net::startOnConnection(
      accepted, {"--web", "--web-origin", kOrigin, "--inbox", inbox.path()}, {}, log);
  close(accepted);
  close(listener);
  connecting.join();
  ASSERT_TRUE(client.webAnswer().starts_with("HTTP/1.1 101 ")) << client.webAnswer();
  ASSERT_TRUE(client.waitFor({"ZaNK aPPLiCaToR v1.0"})) << client.dump();
  // The payload of a close frame starts with its code in network byte order: 0x03e8 is 3 * 256 +
  // 232 = 1000.
  client.sendFrame(net::kCloseFrame, std::string("\x03\xe8", 2));
  EXPECT_TRUE(client.waitClosed());
  EXPECT_EQ(client.webCloseCode(), 1000);
  // 129 is 128 plus SIGHUP (1), the status the log line below gives for a hang-up.
  EXPECT_EQ(endOf(child), 129);
  const std::string text = readWholeFile(log);
  EXPECT_NE(text.find("event=start how=web peer=127.0.0.1 port="), std::string::npos) << text;
  // The header's address may not appear anywhere in the log, not just not as the peer.
  EXPECT_EQ(text.find("203.0.113.7"), std::string::npos) << text;
  EXPECT_EQ(text.find("via="), std::string::npos) << text;
  EXPECT_NE(text.find("event=end reason=hung-up status=129"), std::string::npos) << text;
}

TEST(WebDoor, ARequestThatIsNotLetInIsAnsweredRefusedAndLoggedOnce) {
  const net::WebRequest page{kOrigin, {"X-Real-IP: 203.0.113.7"}};
  const auto request = [](net::WebRequest changed) { return net::upgradeRequest(changed); };
  // Each case pairs the bytes sent with the HTTP status expected and the reason the log must give.
  // A wrong or absent origin is a 403, the other cases are a 400. Both origin cases carry a
  // well-formed X-Real-IP, so the origin alone decides them.
  const struct {
    const char* name;
    std::string sent;
    const char* answer;
    const char* reason;
  } cases[] = {
      {"another site's page", request({"https://elsewhere.example", {"X-Real-IP: 203.0.113.7"}}), "403", "origin"},
      {"no origin", request({std::nullopt, {"X-Real-IP: 203.0.113.7"}}), "403", "origin"},
      {"garbage", "\x16\x03\x01\x02\xa5\x01\x02\x03\xa1\x03\x03\r\n\r\n", "400", "request"},
      {"no X-Real-IP on the front's socket", request({kOrigin, {}}), "400", "request"},
      {"X-Real-IP twice", request({kOrigin, {"X-Real-IP: 203.0.113.7", "X-Real-IP: 198.51.100.2"}}), "400",
       "request"},
      {"X-Real-IP that is no address", request({kOrigin, {"X-Real-IP: 203.0.113.7, 10.0.0.1"}}), "400", "request"},
      {"a request of more than 8 KiB", request({kOrigin, {"X-Pad: " + std::string(9000, 'a')}}), "400", "request"},
      {"frames before the answer", request(page) + net::clientFrame(net::kBinaryFrame, "x"), "400", "request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WebDoor door;
    ASSERT_GT(door.child, 0);
    // MSG_NOSIGNAL turns a program that has already closed into a failed assertion; without it
    // SIGPIPE would end the whole test process.
    ASSERT_EQ(send(door.ours, c.sent.data(), c.sent.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.sent.size()));
    const std::string answer = readUntilClosed(door.ours);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + std::string(c.answer) + " ")) << answer;
    // The answer stops at the blank line that ends its headers, so it has no body and no terminal
    // output behind it.
    EXPECT_TRUE(answer.ends_with("\r\n\r\n")) << "nothing shown past the answer: " << answer;
    EXPECT_EQ(endOf(door.child), 1);
    const std::string log = door.logText();
    // One newline means one line: a refused request logs its end without a start line before it.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("event=end how=web reason=" + std::string(c.reason) + " status=1 peer="), std::string::npos)
        << log;
  }
}

TEST(WebDoor, ARequestNotWholeWithinFiveSecondsIsRefused) {
  WebDoor door;
  ASSERT_GT(door.child, 0);
  // The blank line that ends a request is missing, and the test keeps its end open, so neither a
  // whole request nor a hang-up can end the wait before the time limit does.
  const std::string part = "GET /session HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  send(door.ours, part.data(), part.size(), MSG_NOSIGNAL);
  // Patience well past the five seconds, so a slow machine does not cut the answer off.
  const std::string answer = readUntilClosed(door.ours, 15s);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 ")) << answer;
  EXPECT_EQ(endOf(door.child), 1);
  EXPECT_NE(door.logText().find("reason=request status=1 peer=- port=- error=\"no whole request within 5 s\""), std::string::npos)
      << door.logText();
}

// A frame that declares 2^40 bytes is closed on its first payload byte,
// with the session's end at once; its few bytes cost the program nothing.
TEST(WebDoor, AMessageTooLongEndsTheSessionAtOnceWith1009) {
  WebDoor door;
  ASSERT_GT(door.child, 0);
  net::TelnetClient client(overTheWeb({"X-Real-IP: 198.51.100.4"}));
  ASSERT_TRUE(client.adopt(door.ours));
  door.ours = -1;
  ASSERT_TRUE(client.waitFor({"ZaNK aPPLiCaToR v1.0"})) << client.dump();
  // A length of 2^40 needs the 64-bit form, so the header is 2 bytes, 8 of length and 4 of mask,
  // 14 in all. The cut keeps just those, and "abc" is then the first payload to arrive.
  client.sendRaw(net::clientFrame(net::kBinaryFrame, "", 1ULL << 40).substr(0, 14) + "abc");
  EXPECT_TRUE(client.waitClosed());
  // 1009 is WebSocket's code for a message too big to process.
  EXPECT_EQ(client.webCloseCode(), 1009);
  EXPECT_EQ(endOf(door.child), 129);
}

TEST(WebDoor, AnInboxThatTakesNothingIsToldInOneMessageThenClosed) {
  TempDirectory work;
  // The path lies in a fresh directory where nothing has been created, so the inbox does not
  // exist.
  WebDoor door({}, work.file("no-such-inbox"));
  ASSERT_GT(door.child, 0);
  const std::string request = net::upgradeRequest({kOrigin, {"X-Real-IP: 192.0.2.30"}});
  send(door.ours, request.data(), request.size(), MSG_NOSIGNAL);
  std::string wire = readUntilClosed(door.ours);
  const std::size_t head = wire.find("\r\n\r\n");
  // The upgrade is accepted even so, because the page can show the caller a message only through
  // the WebSocket.
  ASSERT_TRUE(wire.starts_with("HTTP/1.1 101 ") && head != std::string::npos) << wire;
  // Drops the HTTP head with its 4-byte blank line, leaving only frames to be parsed.
  wire.erase(0, head + 4);
  const std::vector<net::ServerFrame> frames = net::takeFrames(wire);
  // Asserted, since the lines below index both frames: the message, then the close.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].payload, "applications are closed for the moment, please call again later\r\n");
  EXPECT_EQ(net::closeCode(frames[1]), 1000);
  // 75 is EX_TEMPFAIL of sysexits.h, a failure that may pass if tried later.
  EXPECT_EQ(endOf(door.child), 75);
  EXPECT_NE(door.logText().find("event=start how=web peer=192.0.2.30 port=- via=web"), std::string::npos);
}

// A release linked whole has no web session of its own: --web hands the
// connection, arguments and all, to zank-app-web in its folder, and says so
// where there is none.
TEST(WebDoor, AProgramWithoutTheWebSessionHandsItToTheOneBesideIt) {
  TempDirectory folder, files, inbox;
  const std::string program = folder.file("zank-app");
  // A copy in a folder of the test's own lets the test decide whether zank-app-web lies beside the
  // program.
  std::filesystem::copy_file(ZANK_APP_WITHOUT_WEB, program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  // Runs the copied program once on a new socket pair and returns its exit status, or -1 if there
  // is no pair. Without a client the test's end is closed at once, for a run expected to fail;
  // with one, the run goes as far as the first screen and is then closed from the page's side.
  const auto run = [&](net::TelnetClient* client) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
      dup2(pair[0], STDIN_FILENO);
      dup2(pair[0], STDOUT_FILENO);
      // Truncated on each run, so the second run's log holds nothing of the first's.
      const int log = open(files.file("log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      dup2(log, STDERR_FILENO);
      execl(program.c_str(), "zank-app", "--web", "--web-origin", kOrigin, "--inbox", inbox.path().c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pair[0]);
    if (client == nullptr) {
      close(pair[1]);
    } else if (!client->adopt(pair[1]) || !client->waitFor({"ZaNK aPPLiCaToR v1.0"})) {
      ADD_FAILURE() << client->webAnswer() << client->dump() << readWholeFile(files.file("log"));
    } else {
      client->sendFrame(net::kCloseFrame, std::string("\x03\xe8", 2));
      // Lets the program finish its side of the close before its exit is waited for.
      client->waitClosed();
    }
    return endOf(child);
  };

  // Has to come before the copy below, while the folder still holds no zank-app-web.
  EXPECT_EQ(run(nullptr), 1);
  EXPECT_EQ(readWholeFile(files.file("log")), "zank-app: --web needs /nonexistent/zank-app-web: No such file or directory\n");

  std::filesystem::copy_file(net::appBinary(), folder.file("zank-app-web"));
  std::filesystem::permissions(folder.file("zank-app-web"), std::filesystem::perms::owner_all);
  net::TelnetClient client(overTheWeb({"X-Real-IP: 192.0.2.44"}));
  // The same program and arguments now succeed, the only change being the file put beside it; 129
  // is again the hang-up status, from the close frame that `run` sends.
  EXPECT_EQ(run(&client), 129);
  EXPECT_NE(readWholeFile(files.file("log")).find("event=start how=web peer=192.0.2.44 port=- via=web"),
            std::string::npos);
}

}  // namespace
