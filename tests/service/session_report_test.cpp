#include "service/session_report.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/role_run.h"

namespace {

// The log file's lines without their time and process.
std::vector<std::string> events(const std::string& path) {
  std::istringstream text(readFile(path));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line.substr(line.find("event=")));
  return lines;
}

// Who came is the first line, whatever follows; what the terminal turned
// out to be is a line of its own once the start has settled. A door's
// terminal is the board's: its lines name the board and the node, no type.
TEST(SessionReport, TheStartLineComesFirstAndTheReadyLineOnceTheStartHasSettled) {
  const SessionFacts facts{{ColorDepth::Indexed256, GlyphEncoding::Cp437}, "xterm-256color", WindowSize{25, 80}};
  const struct {
    const char* how;
    bool door;
    std::string start;
    std::string ready;
  } cases[] = {
      {"telnet", false, "event=start how=telnet peer=192.0.2.7 port=50123",
       "event=ready term=xterm-256color glyphs=cp437 colors=256 size=80x25"},
      {"door", true, "event=start how=door peer=192.0.2.7 port=50123 board=\"Stand-in Board\" node=3",
       "event=ready glyphs=cp437 size=80x25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    TempDirectory dir("zank-report");
    std::string error;
    auto log = SessionLog::open(SessionLog::Where::File, dir.file("log"), error);
    ASSERT_NE(log, nullptr) << error;
    SessionReport report(*log, c.how, {"192.0.2.7", "50123"});
    if (c.door) report.door("Stand-in Board", 3);
    report.started();
    report.ready(facts);
    EXPECT_EQ(events(dir.file("log")), (std::vector<std::string>{c.start, c.ready}));
  }
}

}  // namespace
