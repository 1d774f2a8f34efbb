// The group hears of each application: deploy/mail-new-applications and
// deploy/mail-application with msmtp as their sendmail and aiosmtpd (Debian's
// python3-aiosmtpd, its Mailbox handler) as the mail server on a loopback
// port. Each message is read back from aiosmtpd's maildir as it arrived.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/role_run.h"
#include "served_program.h"
#include "support/tmux_pane.h"

namespace {

const std::string kDeploy = std::string(ZANK_SOURCE_ROOT) + "deploy/";
const std::string kGroup = "zank-group@example.org";
const std::string kSender = "zank-app@example.org";

struct Message {
  std::map<std::string, std::string> headers;
  std::string body;
};

Message parse(const std::string& text) {
  Message message;
  const auto end = text.find("\n\n");
  std::istringstream lines(text.substr(0, end));
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(": ");
    if (colon != std::string::npos) message.headers[line.substr(0, colon)] = line.substr(colon + 2);
  }
  if (end != std::string::npos) message.body = text.substr(end + 2);
  return message;
}

// aiosmtpd keeping every message it is given in a maildir.
class MailServer {
 public:
  MailServer()
      : server_(
            [this](int port) {
              return std::vector<std::string>{"/usr/bin/python3", "-m",   "aiosmtpd", "-n", "-l",
                                              "127.0.0.1:" + std::to_string(port), "-c", "aiosmtpd.handlers.Mailbox",
                                              maildir()};
            },
            files_.file("smtpd.log")) {
    writeFile(sendmail(), "#!/bin/sh\ntee -a " + e2e::shellQuote(files_.file("handed-over")) +
                              " | msmtp --host=127.0.0.1 --port=" + std::to_string(server_.port()) +
                              " --auth=off --tls=off --from=" + kSender + " \"$@\"\n");
    std::filesystem::permissions(sendmail(), std::filesystem::perms::owner_all);
  }

  bool listening() const { return server_.listening(); }
  std::string log() const { return readFile(files_.file("smtpd.log")); }
  // The sendmail of the scripts: msmtp speaking to this server, behind a
  // script that keeps a copy of every message it is handed.
  std::string sendmail() const { return files_.file("sendmail"); }
  // The messages as sendmail was handed them, one after another.
  std::string handedOver() const { return readFile(files_.file("handed-over")); }
  // Every message received so far, by its Subject.
  std::map<std::string, Message> messages() const {
    std::map<std::string, Message> bySubject;
    const std::filesystem::path arrived = maildir() + "/new";
    if (!std::filesystem::exists(arrived)) return bySubject;
    for (const auto& entry : std::filesystem::directory_iterator(arrived)) {
      Message message = parse(readFile(entry.path().string()));
      const std::string subject = message.headers["Subject"];
      EXPECT_EQ(bySubject.count(subject), 0u) << "mailed twice: " << subject;
      bySubject[subject] = message;
    }
    return bySubject;
  }

 private:
  std::string maildir() const { return files_.file("maildir"); }
  TempDirectory files_{"zank-smtpd"};
  net::LoopbackServer server_;
};

std::string skipReason() {
  if (!net::commandAvailable("msmtp")) return "msmtp is not installed";
  int status = -1;
  e2e::runProgram({"/usr/bin/python3", "-c", "import aiosmtpd"}, &status, true);
  if (status != 0) return "aiosmtpd is not installed (python3-aiosmtpd)";
  if (!net::commandAvailable("iconv")) return "iconv is not installed";
  return {};
}

// Runs a deploy script in `dir` as the mail unit would, mailing through
// `sendmail`; its exit status.
int runScript(const std::string& dir, const std::string& sendmail, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"env", "-C", dir, "ZANK_APP_MAIL_TO=" + kGroup, "ZANK_APP_MAIL_FROM=" + kSender,
                                   "SENDMAIL=" + sendmail};
  argv.insert(argv.end(), args.begin(), args.end());
  int status = -1;
  e2e::runProgram(argv, &status);
  return status;
}

// A CP437 application of box glyphs, shades and accented letters with CR LF
// lines, and the UTF-8 its mail must hold.
const std::string kBoxes =
    "\xC9\xCD\xCD\xCD\xCD\xBB\r\n\xBA ZaNK \xBA\r\n\xC8\xCD\xCD\xCD\xCD\xBC\r\n"
    "\xB0\xB1\xB2\xDB \x82t\xE9 \xF9\xFA \xC4\xB3\xDA\xBF\xC0\xD9\r\n";
const std::string kBoxesUtf8 =
    "╔════╗\n║ ZaNK ║\n╚════╝\n"
    "░▒▓█ étΘ ∙· ─│┌┐└┘\n";

TEST(MailApplication, EachApplicationReachesTheGroupOnceAsUtf8) {
  if (const std::string reason = skipReason(); !reason.empty()) GTEST_SKIP() << reason;
  MailServer server;
  ASSERT_TRUE(server.listening()) << server.log();
  TempDirectory inbox, state, work;
  const std::string boxes = "20261224T235959Z-K3F9QA-ZANK-APP.ART";
  writeFile(inbox.file(boxes), kBoxes);
  const net::Application applicant = net::applicationFor(1);
  const std::string written = "20261225T000102Z-AB12CD-" + net::fileNameOf(applicant.role);
  writeFile(inbox.file(written), net::expectedFile(applicant));
  // An application still being written: never mailed.
  writeFile(inbox.file(".zank-app-Ab3dEf12.tmp"), kBoxes);
  const std::vector<std::string> batch = {kDeploy + "mail-new-applications", inbox.path(), state.path()};

  // A mail that cannot be sent is not recorded, and goes with the next run.
  EXPECT_NE(runScript(work.path(), "false", batch), 0);
  EXPECT_EQ(state.entries(), std::vector<std::string>{});
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(runScript(work.path(), server.sendmail(), batch), 0) << "run " << run;
    EXPECT_EQ(server.messages().size(), 2u) << "run " << run;
  }
  const std::string later = "20261225T010203Z-ZZ99ZZ-ZANK-APP.ART";
  writeFile(inbox.file(later), kBoxes);
  EXPECT_EQ(runScript(work.path(), server.sendmail(), batch), 0);

  std::map<std::string, Message> mail = server.messages();
  ASSERT_EQ(mail.size(), 3u) << server.log();
  for (const std::string& name : {boxes, written, later}) {
    const std::string subject = "ZaNK application " + name;
    ASSERT_EQ(mail.count(subject), 1u) << subject;
    std::map<std::string, std::string>& headers = mail[subject].headers;
    EXPECT_EQ(headers["From"], kSender);
    EXPECT_EQ(headers["To"], kGroup);
    EXPECT_EQ(headers["X-RcptTo"], kGroup);  // the envelope, taken from To
    EXPECT_EQ(headers["MIME-Version"], "1.0");
    EXPECT_EQ(headers["Content-Type"], "text/plain; charset=UTF-8");
    EXPECT_EQ(headers["Content-Transfer-Encoding"], "8bit");
    EXPECT_FALSE(headers["Date"].empty());
  }
  EXPECT_EQ(mail["ZaNK application " + boxes].body, kBoxesUtf8);
  // Lines end as sendmail takes them, in the local convention.
  EXPECT_EQ(server.handedOver().find('\r'), std::string::npos);
  const std::string& body = mail["ZaNK application " + written].body;
  for (const std::string& answer : applicant.answers) EXPECT_NE(body.find(answer), std::string::npos) << answer;
}

TEST(MailApplication, NamesAndTextsMadeToFoolTheShellOrTheMailGoNoFurther) {
  if (const std::string reason = skipReason(); !reason.empty()) GTEST_SKIP() << reason;
  MailServer server;
  ASSERT_TRUE(server.listening()) << server.log();
  TempDirectory inbox, state, work;
  // Names the batch's pattern takes but the inbox never gives: refused.
  const std::vector<std::string> hostileNames = {
      "1$(touch pwned)-ZANK-APP.ART",
      "2`touch pwned`-ZANK-APP.ART",
      "3;touch pwned;-ZANK-APP.ART",
      "4\nBcc: victim@example.org\n-ZANK-APP.ART",
  };
  for (const std::string& name : hostileNames) writeFile(inbox.file(name), kBoxes);
  // A proper name whose text looks like headers, a shell command and the
  // end of an SMTP message.
  const std::string text = "Bcc: victim@example.org\r\n$(touch pwned)\r\n.\r\nFrom the board\r\n`touch pwned`\r\n";
  const std::string name = "20261224T235959Z-K3F9QA-ZANK-APP.WRT";
  writeFile(inbox.file(name), text);

  EXPECT_NE(runScript(work.path(), server.sendmail(), {kDeploy + "mail-new-applications", inbox.path(), state.path()}),
            0);
  EXPECT_EQ(state.entries(), std::vector<std::string>{name});
  std::map<std::string, Message> mail = server.messages();
  ASSERT_EQ(mail.size(), 1u) << server.log();
  const Message& message = mail["ZaNK application " + name];
  EXPECT_EQ(message.body, "Bcc: victim@example.org\n$(touch pwned)\n.\nFrom the board\n`touch pwned`\n");
  EXPECT_EQ(message.headers.at("X-RcptTo"), kGroup);
  EXPECT_EQ(message.headers.count("Bcc"), 0u);
  for (const TempDirectory* dir : {&inbox, &state, &work}) {
    EXPECT_FALSE(std::filesystem::exists(dir->file("pwned"))) << dir->path();
  }
  // One file alone, by mail-application itself: a hostile name is refused.
  for (const std::string& hostile : hostileNames) {
    EXPECT_NE(runScript(work.path(), server.sendmail(), {kDeploy + "mail-application", inbox.file(hostile)}), 0)
        << hostile;
  }
  EXPECT_EQ(server.messages().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(work.file("pwned")));
}

}  // namespace
