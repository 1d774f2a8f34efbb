// The program served by socat against a client that starts a compressed
// stream nobody agreed to, or sends an MSSP list of 512 bytes: its memory
// stays small, the session goes on (or the bytes end it as typing would),
// and it never runs on once the client has gone.
//
// The memory is measured on a build without the sanitizers, whose figures
// are the program's own: `make test` names one in ZANK_MEMCHECK_BINARY.
// Without it the suite's own program is served and everything but the
// figure is checked. The figure is the kernel's high-water mark, taken when
// the program has ended (zank_peak_memory), so a session that ends within
// milliseconds is measured as surely as one that goes on.

#include <gtest/gtest.h>
#include <stddef.h>  // libtelnet.h uses size_t without it
#include <libtelnet.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/pty_process.h"
#include "served_program.h"
#include "support/telnet_client.h"
#include "support/temp_directory.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kPeakLimitKb = 8 * 1024;

std::string iac(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}

std::string compressed(std::size_t letters) {
  const std::string plain(letters, 'a');
  uLongf size = compressBound(plain.size());
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
                plain.size(), 9) != Z_OK) {
    ADD_FAILURE() << "zlib failed";
  }
  packed.resize(size);
  return packed;
}

// The program served by socat, each session under zank_peak_memory.
class MeasuredService {
 public:
  MeasuredService(const std::string& wrapper = {})
      : binary_(std::getenv("ZANK_MEMCHECK_BINARY") != nullptr ? std::getenv("ZANK_MEMCHECK_BINARY")
                                                                : net::appBinary()),
        server_(std::string(ZANK_PEAK_MEMORY) + " " + peakFile() + " " + wrapper + binary_ + " --telnet --inbox " +
                inbox_.path()) {}

  bool listening() const { return server_.listening(); }
  int port() const { return server_.port(); }
  // Whether the figure is the program's own, not the sanitizers'.
  static bool measured() { return std::getenv("ZANK_MEMCHECK_BINARY") != nullptr; }
  // The session's peak in KB once its program has ended; -1 while it still
  // runs after `patience`.
  long peakKbOnceEnded(std::chrono::seconds patience = std::chrono::seconds(20)) const {
    const auto deadline = Clock::now() + patience;
    while (!std::filesystem::exists(peakFile())) {
      if (Clock::now() > deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::atol(readWholeFile(peakFile()).c_str());
  }
  std::string file(const std::string& name) const { return files_.file(name); }

 private:
  std::string peakFile() const { return files_.file("peak-kb"); }

  TempDirectory files_;
  TempDirectory inbox_;
  std::string binary_;
  net::SocatServer server_;
};

const net::ScreenText kTitlePrompt{"hIt·eNTeR·oR·dIe", 20, 0, -1};
const net::ScreenText kAboutChosen{"MoRe aBouT ZaNK", 18, 10, 10};
const net::ScreenText kStartChosen{"STaRT THe aPPLiCaTioN", 18, 30, 10};

// The main menu moves its bar on Right: the session reads and answers keys.
void expectTheMenuAnswers(net::TelnetClient& client) {
  ASSERT_TRUE(client.waitFor(kAboutChosen)) << client.dump();
  client.sendKeys("\x1b[C");
  EXPECT_TRUE(client.waitFor(kStartChosen)) << client.dump();
}

void expectEndedSmall(const MeasuredService& service) {
  const long peakKb = service.peakKbOnceEnded();
  ASSERT_GE(peakKb, 0) << "the program still runs after its client has gone";
  if (MeasuredService::measured()) {
    EXPECT_LT(peakKb, kPeakLimitKb);
  } else {
    std::printf("peak %ld KB under the sanitizers, not held to %ld KB (no ZANK_MEMCHECK_BINARY)\n", peakKb,
                kPeakLimitKb);
  }
}

TEST(TelnetHostile, ACompressionBombIsNeverInflatedAndItsBytesAreKeysAsTyped) {
  if (const std::string reason = net::telnetServiceMissing(); !reason.empty()) GTEST_SKIP() << reason;
  // The stream's bytes are keys like any typed: 1 MB of letters packs into
  // bytes the menu ignores, so the session goes on; 50 MB into bytes with a
  // Ctrl+C among them, which ends it at once.
  const struct {
    std::size_t letters;
    bool endsIt;
  } bombs[] = {{1'000'000, false}, {50'000'000, true}};
  for (const auto& bomb : bombs) {
    SCOPED_TRACE(bomb.letters);
    const std::string stream = compressed(bomb.letters);
    const std::size_t ctrlC = stream.find('\x03');
    if (bomb.endsIt) {
      ASSERT_LT(ctrlC, stream.find('\xff')) << "this zlib packs no Ctrl+C ahead of any IAC: choose another size";
    } else {
      ASSERT_EQ(stream.find_first_of(std::string("\x03\x0a\x0d\x1b\xff", 5)), std::string::npos)
          << "this zlib packs bytes the menu acts on: choose another size";
    }
    MeasuredService service;
    ASSERT_TRUE(service.listening());
    net::TelnetClient client;
    ASSERT_TRUE(client.connect(service.port()));
    ASSERT_TRUE(client.waitFor(kTitlePrompt)) << client.dump();
    client.sendRaw(iac({TELNET_IAC, TELNET_SB, TELNET_TELOPT_COMPRESS2, TELNET_IAC, TELNET_SE}) + stream);
    if (bomb.endsIt) {
      EXPECT_TRUE(client.waitClosed()) << client.dump();
    } else {
      // Its first byte took the title's prompt.
      expectTheMenuAnswers(client);
    }
    client.drop();
    expectEndedSmall(service);
  }
}

TEST(TelnetHostile, AnMsspListOf512BytesHoldsTheTitleOnlyUntilItEnds) {
  if (const std::string reason = net::telnetServiceMissing(); !reason.empty()) GTEST_SKIP() << reason;
  const std::string list = iac({TELNET_IAC, TELNET_SB, TELNET_TELOPT_MSSP, 1}) + std::string(511, 'V');
  for (const bool ended : {true, false}) {
    SCOPED_TRACE(ended ? "ended" : "never ended");
    MeasuredService service;
    ASSERT_TRUE(service.listening());
    net::TelnetClient client;
    ASSERT_TRUE(client.connect(service.port()));
    ASSERT_TRUE(client.waitFor(kTitlePrompt)) << client.dump();
    client.sendRaw(list);
    if (ended) {
      client.sendRaw(iac({TELNET_IAC, TELNET_SE}));
      client.sendKeys("\r");
      expectTheMenuAnswers(client);
    } else {
      // Typing goes into the list; the client leaves before it ends.
      client.sendKeys("\r");
    }
    client.drop();
    expectEndedSmall(service);
  }
}

TEST(TelnetHostile, AnMsspListOf512BytesIsReadWithinBoundsUnderValgrind) {
  if (const std::string reason = net::telnetServiceMissing(); !reason.empty()) GTEST_SKIP() << reason;
  if (!MeasuredService::measured()) GTEST_SKIP() << "ZANK_MEMCHECK_BINARY names no program (make test sets it)";
  if (!net::commandAvailable("valgrind")) GTEST_SKIP() << "valgrind is not installed";
  TempDirectory logs;
  const std::string log = logs.file("memcheck.log");
  MeasuredService service("/usr/bin/valgrind --error-exitcode=99 --log-file=" + log + " ");
  ASSERT_TRUE(service.listening());
  net::TelnetClient client;
  ASSERT_TRUE(client.connect(service.port()));
  // Slow under valgrind: a patient wait.
  ASSERT_TRUE(client.waitFor(kTitlePrompt, std::chrono::seconds(60))) << client.dump();
  client.sendRaw(iac({TELNET_IAC, TELNET_SB, TELNET_TELOPT_MSSP, 1}) + std::string(511, 'V') +
                 iac({TELNET_IAC, TELNET_SE}));
  client.sendKeys("\r");
  EXPECT_TRUE(client.waitFor(kAboutChosen, std::chrono::seconds(60))) << client.dump();
  client.drop();
  ASSERT_GE(service.peakKbOnceEnded(std::chrono::seconds(60)), 0) << "still running after its client has gone";
  const std::string report = readWholeFile(log);
  EXPECT_NE(report.find("ERROR SUMMARY: 0 errors"), std::string::npos) << report;
}

}  // namespace
