// Telnet through inetd (Debian's openbsd-inetd) with the installed
// zank-app.inetd line, on a loopback port: `inetd -d` with a config of the
// test's own, in a mount namespace whose /run is a folder of the test's, as
// inetd writes its pid file there whatever its config. A whole application
// through it lands in the inbox.

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/installed_copy.h"
#include "support/role_run.h"
#include "served_program.h"

namespace {

// The installed line with 127.0.0.1:`port` for its port, `user` for apply
// and `inbox` for the inbox.
std::string inetdLine(const std::string& installed, int port, const std::string& user, const std::string& inbox) {
  std::istringstream lines(installed);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.starts_with("#")) continue;
    std::vector<std::string> fields = net::words(line);
    if (fields.size() < 7) return {};
    fields[0] = "127.0.0.1:" + std::to_string(port);
    fields[4] = user;
    if (fields.back() == "/var/lib/zank-app/inbox") fields.back() = inbox;
    std::string result;
    for (const std::string& field : fields) result += field + " ";
    return result + "\n";
  }
  return {};
}

TEST(InetdSession, AWholeApplicationThroughTheInstalledLineLandsInTheInbox) {
  if (!std::filesystem::exists("/usr/sbin/inetd")) GTEST_SKIP() << "/usr/sbin/inetd is not installed (openbsd-inetd)";
  if (geteuid() != 0) GTEST_SKIP() << "a mount namespace for inetd's pid file needs root";
  if (!net::commandAvailable("unshare")) GTEST_SKIP() << "unshare is not installed";
  const InstalledCopy copy;
  ASSERT_TRUE(copy.installed()) << copy.log();
  const std::string installed = readFile(copy.file("share/doc/zank-app/deploy/zank-app.inetd"));
  const passwd* me = getpwuid(geteuid());
  ASSERT_NE(me, nullptr);
  TempDirectory inbox, files;

  net::LoopbackServer inetd(
      [&](int port) {
        writeFile(files.file("inetd.conf"), inetdLine(installed, port, me->pw_name, inbox.path()));
        return std::vector<std::string>{
            "unshare", "-m", "sh", "-c", "mount --bind \"$1\" /run && exec /usr/sbin/inetd -d \"$2\"", "sh",
            files.path(), files.file("inetd.conf")};
      },
      files.file("inetd.log"));
  ASSERT_TRUE(inetd.listening()) << readFile(files.file("inetd.conf")) << readFile(files.file("inetd.log"));

  net::TelnetClient client;
  ASSERT_TRUE(client.connect(inetd.port()));
  ASSERT_TRUE(client.waitFor(net::titlePrompt())) << client.dump() << readFile(files.file("inetd.log"));
  EXPECT_EQ(net::wholeApplicationProblems(client, 3, inbox.path()), std::vector<std::string>{});
}

}  // namespace
