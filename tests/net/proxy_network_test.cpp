// The program behind a balancer, on a network of the test's own: three
// backend hosts, each serving telnet through systemd-socket-activate with
// --proxy-protocol and an inbox of its own; Debian's HAProxy on a fourth in
// front, round robin with send-proxy-v2, health checks and a stick table of
// 8 connections per source; five client hosts, each its own address. The
// clients are the tests' telnet client, each session a process in its
// host's namespace.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "support/load_run.h"
#include "support/temp_directory.h"
#include "test_network.h"

namespace {

using namespace std::chrono_literals;
using net::SessionMode;
using net::SessionOutcome;

// This one address ties the parts together: HAProxy binds to it, the backends get it as
// --trusted-proxy, and startSession points its clients at it.
const std::string kBalancer = "10.231.0.10";
const std::vector<std::string> kBackends = {"b1", "b2", "b3"};
const std::vector<std::string> kClients = {"c1", "c2", "c3", "c4", "c5"};
constexpr int kPort = 2323;
// Goes into HAProxy's reject rule, and sets how many sessions the refusal test holds open. The
// 300-session test must keep its own per-client count below it.
constexpr int kPerSource = 8;

std::string addressOf(const std::string& host) {
  if (host == "lb") return kBalancer;
  const int n = host[1] - '0';
  return host[0] == 'b' ? "10.231.0.2" + std::to_string(n) : "10.231.0.10" + std::to_string(n);
}

// A file that does not exist yet reads as an empty string, so the waits below can poll a log
// before its first line is written.
std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A start line's fields: "peer=ADDR port=PORT via=ADDR".
struct Start {
  std::string peer, via;
};

// Gives one entry per matching line, in the log's order. Refusals are logged as event=end and so
// are not counted, which lets the tests take the size as the number of sessions that opened.
std::vector<Start> startsIn(const std::string& log) {
  static const std::regex kStart("event=start how=telnet peer=(\\S+) port=\\S+ via=(\\S+)");
  std::vector<Start> starts;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::smatch parts;
    if (std::regex_search(line, parts, kStart)) starts.push_back({parts[1], parts[2]});
  }
  return starts;
}

std::string haproxyConfig(const std::string& statsSocket) {
  // track-sc0 comes before the reject rule, so a connection is already in its own source's count
  // when it is judged: the eighth sees 8 gt 8 and passes, the ninth sees 9 gt 8 and is refused.
  // Redispatch lets a connection go to another host when the chosen one cannot be reached.
  std::string config =
      "global\n"
      "  maxconn 2000\n"
      "  stats socket " + statsSocket + " level admin\n"
      "defaults\n"
      "  mode tcp\n"
      "  timeout connect 2s\n"
      "  timeout client 120s\n"
      "  timeout server 120s\n"
      "  retries 3\n"
      "  option redispatch\n"
      "frontend telnet\n"
      "  bind " + kBalancer + ":" + std::to_string(kPort) + "\n"
      "  stick-table type ip size 1k expire 60s store conn_cur\n"
      "  tcp-request connection track-sc0 src\n"
      "  tcp-request connection reject if { sc_conn_cur(0) gt " + std::to_string(kPerSource) + " }\n"
      "  default_backend hosts\n"
      "backend hosts\n"
      "  balance roundrobin\n";
  for (const std::string& backend : kBackends) {
    // With checks 500 ms apart, a host is taken out after two failures in a row, about a second,
    // and is back after one success.
    config += "  server " + backend + " " + addressOf(backend) + ":" + std::to_string(kPort) +
              " send-proxy-v2 check inter 500ms fall 2 rise 1\n";
  }
  return config;
}

// Gives each test a fresh network, with the backends started first and HAProxy after them. A test
// body begins once HAProxy reports the three hosts up, so round robin has all of them to choose
// from.
class ProxyNetwork : public testing::Test {
 protected:
  void SetUp() override {
    // A skip returns from SetUp and the body does not run, but TearDown still does; network_ is
    // then null, and resetting it does nothing.
    if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    for (const char* tool : {"ip", "haproxy", "systemd-socket-activate", "socat"}) {
      if (!net::commandAvailable(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    std::vector<net::TestNetwork::Host> hosts = {{"lb", kBalancer}};
    for (const auto& name : kBackends) hosts.push_back({name, addressOf(name)});
    for (const auto& name : kClients) hosts.push_back({name, addressOf(name)});
    network_ = std::make_unique<net::TestNetwork>(hosts);
    if (!network_->trouble().empty()) GTEST_SKIP() << "cannot make network namespaces here: " << network_->trouble();
    for (const std::string& backend : kBackends) startBackend(backend);
    // The stream is a temporary, closed at the end of this statement, so the configuration is
    // whole on disk before HAProxy is started to read it.
    std::ofstream(work_.file("haproxy.cfg")) << haproxyConfig(statsSocket());
    // -db keeps HAProxy in the foreground, so it stays the process that was started here instead
    // of detaching.
    ASSERT_GT(network_->start("lb", {"haproxy", "-db", "-f", work_.file("haproxy.cfg")}, work_.file("haproxy.err")), 0);
    ASSERT_TRUE(net::waitUntil([&] { return serversUp() == 3; }, 30s))
        << "HAProxy's checks never found the three hosts up\n" << readAll(work_.file("haproxy.err")) << serversState();
  }

  void TearDown() override { network_.reset(); }

  std::string statsSocket() const { return work_.file("haproxy.sock"); }
  std::string inbox(const std::string& backend) const { return work_.file("inbox-" + backend); }
  std::string log(const std::string& backend) const { return work_.file(backend + ".log"); }

  void startBackend(const std::string& backend) {
    // Made before the server starts, so the folder is there for the first session.
    std::filesystem::create_directory(inbox(backend));
    const std::string listen = addressOf(backend) + ":" + std::to_string(kPort);
    // With --accept and --inetd, each connection gets a program of its own with the socket as its
    // standard input and output. The three hosts' commands append to one shared "peers" file, one
    // line per application, which the 300-session test counts.
    const pid_t pid = network_->start(
        backend, {"systemd-socket-activate", "--inetd", "--accept", "--listen=" + listen, ZANK_APP_BINARY, "--telnet",
                  "--proxy-protocol", "--trusted-proxy", kBalancer, "--inbox", inbox(backend), "--log", log(backend),
                  "--on-application", "printf '%s\\n' \"$ZANK_APP_PEER\" >>" + work_.file("peers")},
        work_.file(backend + ".err"));
    ASSERT_GT(pid, 0);
  }

  std::string serversState() const {
    std::string out;
    // The stats socket is a path in the file system, not an address in the lb host's network, so
    // it can be asked from outside that namespace. The command's status is not looked at: without
    // server lines in the answer, serversUp counts 0 and its callers go on polling.
    net::runCommand({"sh", "-c", "echo 'show servers state hosts' | socat - UNIX-CONNECT:" + statsSocket()}, &out);
    return out;
  }

  // Servers HAProxy's checks find up: the state's sixth field is 2.
  int serversUp() const {
    std::istringstream in(serversState());
    int up = 0;
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      std::vector<std::string> words{std::istream_iterator<std::string>(fields), {}};
      if (words.size() > 5 && words[0] != "#" && words[5] == "2") ++up;
    }
    return up;
  }

  // A client's session, started in its host.
  pid_t startSession(const std::string& client, int session, SessionMode mode, std::vector<std::string> extra = {}) {
    // The session number also names the client's error file, so it must not repeat within a test,
    // or one client's messages would be mixed up with another's.
    std::vector<std::string> argv = {ZANK_TELNET_CLIENT, "--host",    kBalancer, "--port", std::to_string(kPort),
                                     "--session",        std::to_string(session), "--mode", net::modeName(mode)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return network_->start(client, argv, work_.file("client-" + std::to_string(session) + ".err"));
  }

  // Gives the exit code, 128 plus the signal, or -1 when patience runs out. A client killed here
  // is reaped too and still gives -1, not 137, so a timeout can be told from a client killed by
  // someone else.
  int statusOf(pid_t pid, std::chrono::seconds patience) {
    int raw = 0;
    const bool ended = net::waitUntil([&] { return waitpid(pid, &raw, WNOHANG) == pid; }, patience);
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &raw, 0);
      return -1;
    }
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  }

  // Reads the logs afresh at each call, so it can be polled. The lines come host by host, not in
  // order of time.
  std::vector<Start> allStarts() const {
    std::vector<Start> starts;
    for (const std::string& backend : kBackends) {
      const auto some = startsIn(readAll(log(backend)));
      starts.insert(starts.end(), some.begin(), some.end());
    }
    return starts;
  }

  // Every backend's inbox as one folder, for the load run's check.
  std::vector<std::string> inboxProblems(const std::vector<SessionOutcome>& sessions) const {
    TempDirectory merged("zank-merged");
    for (const std::string& backend : kBackends) {
      for (const auto& entry : std::filesystem::directory_iterator(inbox(backend))) {
        // copy_file without options throws when the target exists, so the same file name in two
        // inboxes fails the test instead of one file hiding the other.
        std::filesystem::copy_file(entry.path(), merged.file(entry.path().filename().string()));
      }
    }
    return net::inboxProblems(merged.path(), sessions);
  }

  // Declared before network_ and so destroyed after it: the folder with the logs, inboxes and
  // stats socket outlives the network that uses them.
  TempDirectory work_{"zank-proxy-net"};
  std::unique_ptr<net::TestNetwork> network_;
};

// The mode of each of the 300 sessions: mostly whole applications, with
// breaks, drops (a reset where the server's bytes are unread) and hostile
// negotiations among them.
SessionMode modeFor(int session) { return net::loadModeFor(session); }

// The status stays -1, which no exit gives, until the session's process has been reaped.
SessionOutcome outcome(int session, SessionMode mode, int exitStatus = -1) {
  SessionOutcome made;
  made.session = session;
  made.mode = mode;
  made.exitStatus = exitStatus;
  return made;
}

TEST_F(ProxyNetwork, ThreeHundredSessionsEachLandOnceAndAreLoggedByTheirClientsAddress) {
  // Four for each of five clients makes at most 20 sessions running together.
  constexpr int kSessions = 300, kAtOnce = 4;  // per client, under the stick table's bound
  std::vector<SessionOutcome> outcomes;
  std::map<pid_t, SessionOutcome> running;
  std::map<std::string, int> busy;
  int next = 0;
  const auto deadline = std::chrono::steady_clock::now() + 600s;
  // Each turn starts what the clients have room for, then waits for one child to end, which frees
  // a place for the next turn.
  for (int turns = 0; turns < 100000 && (next < kSessions || !running.empty()); ++turns) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << running.size() << " sessions still running";
    // Sessions go to the clients in turn: session 7 is 7 % 5 = 2, so c3. A full client stops the
    // loop without advancing next, so the same session is tried again next turn and none is passed
    // over.
    for (; next < kSessions; ++next) {
      const std::string& client = kClients[static_cast<std::size_t>(next) % kClients.size()];
      if (busy[client] >= kAtOnce) break;
      const pid_t pid = startSession(client, next, modeFor(next));
      ASSERT_GT(pid, 0);
      running[pid] = outcome(next, modeFor(next));
      ++busy[client];
    }
    int raw = 0;
    const pid_t done = waitpid(-1, &raw, 0);
    const auto found = running.find(done);
    // waitpid(-1) takes whichever child ends, so a pid that is not in the map, or -1 for an error,
    // is no session and is passed by.
    if (found == running.end()) continue;
    found->second.exitStatus = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    // The client is worked out again from the session number, by the same formula that started it;
    // the two must stay alike or busy would drift.
    --busy[kClients[static_cast<std::size_t>(found->second.session) % kClients.size()]];
    outcomes.push_back(found->second);
    running.erase(found);
  }
  for (const SessionOutcome& done : outcomes) {
    EXPECT_EQ(done.exitStatus, 0) << "session " << done.session << " (" << net::modeName(done.mode)
                                  << "): " << readAll(work_.file("client-" + std::to_string(done.session) + ".err"));
  }
  for (const std::string& problem : inboxProblems(outcomes)) ADD_FAILURE() << problem;

  // Each session's start line names its client, and HAProxy only as the way.
  const std::set<std::string> clients = {addressOf("c1"), addressOf("c2"), addressOf("c3"), addressOf("c4"), addressOf("c5")};
  const std::vector<Start> starts = allStarts();
  EXPECT_EQ(starts.size(), static_cast<std::size_t>(kSessions)) << "one start line a session, none for a check";
  std::map<std::string, int> perClient;
  for (const Start& start : starts) {
    EXPECT_TRUE(clients.contains(start.peer)) << "peer=" << start.peer;
    EXPECT_EQ(start.via, kBalancer);
    ++perClient[start.peer];
  }
  // 300 sessions over five clients is 60 each. A client without a start line reads as 0 here and
  // fails the comparison.
  for (const std::string& client : clients) EXPECT_EQ(perClient[client], kSessions / 5) << client;
  for (const std::string& backend : kBackends) {
    const std::string text = readAll(log(backend));
    EXPECT_EQ(text.find("peer=" + kBalancer + " "), std::string::npos) << backend << " logged the balancer as a peer";
    // The balancer's health checks, every half second, are heard and not logged.
    EXPECT_EQ(text.find("reason=proxy-header"), std::string::npos) << backend << ": " << text;
    EXPECT_NE(startsIn(text).size(), 0u) << backend << " had no session: no round robin";
  }

  // The group's command hears of each application by its applicant.
  std::size_t placed = 0;
  for (const std::string& backend : kBackends) {
    // Counted from the folders, not taken as 300, because the sessions include drops.
    placed += static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(inbox(backend)), {}));
  }
  const auto hooked = [&] {
    const std::string text = readAll(work_.file("peers"));
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  };
  // The commands may still be running when the last client has ended, so their lines are waited
  // for. Counting line ends leaves out a line not yet finished.
  EXPECT_TRUE(net::waitUntil([&] { return hooked() == placed; }, 60s)) << hooked() << " of " << placed;
  std::istringstream peers(readAll(work_.file("peers")));
  for (std::string peer; std::getline(peers, peer);) {
    EXPECT_TRUE(clients.contains(peer.substr(0, peer.find(':')))) << "ZANK_APP_PEER=" << peer;
  }

  // --list over the three inboxes lists each application once.
  std::string listed;
  ASSERT_EQ(net::runCommand({ZANK_APP_BINARY, "--list", "--json", inbox("b1"), inbox("b2"), inbox("b3")}, &listed), 0)
      << listed;
  std::multiset<std::string> names;
  // Matches entries with status "ok" alone, so the count below also fails when a placed file is
  // listed with another status.
  static const std::regex kFile("\"file\":\"([^\"]+)\",\"folder\":\"[^\"]+\",\"status\":\"ok\"");
  for (auto it = std::sregex_iterator(listed.begin(), listed.end(), kFile); it != std::sregex_iterator(); ++it) {
    names.insert((*it)[1]);
  }
  EXPECT_EQ(names.size(), placed) << listed;
  // The multiset keeps repeats and the set drops them, so the sizes differ as soon as one name is
  // there twice.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "a name listed twice";
}

TEST_F(ProxyNetwork, TheNinthConnectionFromOneSourceIsRefusedWhileOthersGoOn) {
  const std::string hold = work_.file("hold");
  std::ofstream(hold) << "held";
  std::vector<pid_t> held;
  for (int session = 0; session < kPerSource; ++session) {
    held.push_back(startSession("c1", session, SessionMode::Full, {"--hold", hold}));
  }
  // All eight must have a start line before the ninth tries; otherwise the ninth could take one of
  // the eight places and a held session be refused instead.
  ASSERT_TRUE(net::waitUntil([&] { return allStarts().size() == static_cast<std::size_t>(kPerSource); }, 60s))
      << allStarts().size() << " of the held sessions started";
  const pid_t ninth = startSession("c1", kPerSource, SessionMode::Full, {"--expect-refused"});
  const pid_t other = startSession("c2", kPerSource + 1, SessionMode::Full);
  EXPECT_EQ(statusOf(ninth, 60s), 0) << readAll(work_.file("client-8.err"));
  EXPECT_EQ(statusOf(other, 120s), 0) << readAll(work_.file("client-9.err"));
  // Removed after both waits above, so c1's eight places stay taken while the ninth is refused and
  // c2 is served.
  std::filesystem::remove(hold);
  for (std::size_t i = 0; i < held.size(); ++i) {
    EXPECT_EQ(statusOf(held[i], 120s), 0) << readAll(work_.file("client-" + std::to_string(i) + ".err"));
  }
  std::map<std::string, int> perClient;
  for (const Start& start : allStarts()) ++perClient[start.peer];
  EXPECT_EQ(perClient[addressOf("c1")], kPerSource) << "the ninth reached a host";
  EXPECT_EQ(perClient[addressOf("c2")], 1);
}

// A client that reaches a host straight, past the balancer, is shown nothing
// whatever it sends first, and the host logs the socket's peer.
TEST_F(ProxyNetwork, AHeaderStraightFromAClientIsClosedAndLogged) {
  const struct {
    std::string name;
    std::vector<std::string> args;
  } cases[] = {{"a forged header", {"--forge-proxy"}}, {"no header", {}}};
  int session = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built by hand because startSession goes to the balancer, while this client must reach b1
    // itself.
    std::vector<std::string> argv = {ZANK_TELNET_CLIENT, "--host", addressOf("b1"), "--port", std::to_string(kPort),
                                     "--session", std::to_string(session), "--expect-refused"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const pid_t pid = network_->start("c3", argv, work_.file("client-" + std::to_string(session) + ".err"));
    EXPECT_EQ(statusOf(pid, 60s), 0) << readAll(work_.file("client-" + std::to_string(session) + ".err"));
    ++session;
  }
  const std::string text = readAll(log("b1"));
  static const std::regex kRefused("event=end how=telnet reason=proxy-header status=1 peer=(\\S+) port=\\S+ error=");
  std::vector<std::string> peers;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kRefused); it != std::sregex_iterator(); ++it) {
    peers.push_back((*it)[1]);
  }
  // Both cases come from c3, so its address is expected twice, once for each refusal, with or
  // without a forged header.
  EXPECT_EQ(peers, (std::vector<std::string>{addressOf("c3"), addressOf("c3")})) << text;
  EXPECT_TRUE(startsIn(text).empty()) << text;
  EXPECT_EQ(text.find("203.0.113.9"), std::string::npos) << "the forged address was taken";
}

// A host stopped as its service manager stops it, with sessions open on
// every host: its sessions end, the others finish, the balancer sends the
// new ones to the two left, and no inbox keeps half a file.
TEST_F(ProxyNetwork, AHostStoppedMidRunEndsItsSessionsAndTheOthersTakeTheNewOnes) {
  const std::string hold = work_.file("hold");
  std::ofstream(hold) << "held";
  // The held sessions are 0 to 5 and the later ones 6 to 17, so the numbers and their error files
  // do not meet. Six are enough for round robin to reach each of the three hosts.
  constexpr int kHeld = 6, kAfter = 12;
  std::vector<pid_t> held;
  for (int session = 0; session < kHeld; ++session) {
    held.push_back(startSession(kClients[static_cast<std::size_t>(session) % 5], session, SessionMode::Full, {"--hold", hold}));
  }
  ASSERT_TRUE(net::waitUntil([&] { return allStarts().size() == static_cast<std::size_t>(kHeld); }, 60s)) << allStarts().size() << " started";
  // Counted before the stop, as the number of held sessions that must fail and the number of start
  // lines b3 must still have at the end.
  const std::size_t onStopped = startsIn(readAll(log("b3"))).size();
  ASSERT_GT(onStopped, 0u) << "round robin left the third host without a session";
  network_->signalHost("b3", SIGTERM);
  // New sessions wait until the checks have taken b3 out, so none of them is sent to a host that
  // is going away.
  ASSERT_TRUE(net::waitUntil([&] { return serversUp() == 2; }, 30s)) << serversState();

  std::vector<SessionOutcome> outcomes;
  for (int session = kHeld; session < kHeld + kAfter; ++session) {
    const pid_t pid = startSession(kClients[static_cast<std::size_t>(session) % 5], session, SessionMode::Full);
    // statusOf waits for the end of each session before the next starts, so the twelve run one
    // after another, beside the held ones on the two hosts left.
    outcomes.push_back(outcome(session, SessionMode::Full, statusOf(pid, 120s)));
    EXPECT_EQ(outcomes.back().exitStatus, 0) << readAll(work_.file("client-" + std::to_string(session) + ".err"));
  }
  std::filesystem::remove(hold);
  std::size_t ended = 0;
  for (int session = 0; session < kHeld; ++session) {
    const int status = statusOf(held[static_cast<std::size_t>(session)], 120s);
    // Counts a failure code, a signal and a timeout's -1 alike. The held sessions on b1 and b2
    // must give 0, or the sum goes past onStopped.
    ended += status != 0 ? 1 : 0;
    outcomes.push_back(outcome(session, SessionMode::Full, status));
  }
  EXPECT_EQ(ended, onStopped) << "the stopped host's sessions, and only those, ended";
  EXPECT_EQ(startsIn(readAll(log("b3"))).size(), onStopped) << "a session reached the stopped host";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(inbox("b3")), {}), 0) << "the stopped host kept a file";
  for (const std::string& problem : inboxProblems(outcomes)) ADD_FAILURE() << problem;
}

}  // namespace
