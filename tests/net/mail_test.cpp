// The group hears of each application: deploy/mail-new-applications and
// deploy/mail-application with msmtp as their sendmail and aiosmtpd (Debian's
// python3-aiosmtpd, its Mailbox handler) as the mail server on a loopback
// port, and the retry timer's service as installed, through a relay that
// goes down and comes back. Each message is read back from aiosmtpd's
// maildir as it arrived and taken apart by Python's email package, as a
// mail reader takes it apart.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "appfile/application_writer.h"
#include "console/cp437.h"
#include "served_program.h"
#include "support/installed_copy.h"
#include "support/placed_application.h"
#include "support/role_run.h"
#include "support/tmux_pane.h"

namespace {

const std::string kDeploy = std::string(ZANK_SOURCE_ROOT) + "deploy/";
const std::string kApp = ZANK_APP_BINARY;
const std::string kGroup = "zank-group@example.org";
const std::string kSender = "zank-app@example.org";

// A leaf of the message, decoded.
struct Part {
  std::string type;
  std::string charset;      // "-" for none
  std::string encoding;     // its Content-Transfer-Encoding
  std::string disposition;  // "-" for none
  std::string filename;     // "-" for none
  std::string content;
};

struct Message {
  std::map<std::string, std::string> headers;
  std::vector<Part> parts;
};

std::map<std::string, std::string> headersOf(const std::string& text) {
  std::map<std::string, std::string> headers;
  std::istringstream lines(text.substr(0, text.find("\n\n")));
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(": ");
    if (colon != std::string::npos) headers[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return headers;
}

// Prints a line of fields for each leaf part of the message in argv[1] and
// leaves its content in a file of its number in the folder argv[2].
const std::string kSplitParts = R"(
import email, email.policy, os, sys
with open(sys.argv[1], 'rb') as f:
    message = email.message_from_binary_file(f, policy=email.policy.default)
leaves = [part for part in message.walk() if not part.is_multipart()]
for number, part in enumerate(leaves):
    with open(os.path.join(sys.argv[2], str(number)), 'wb') as out:
        out.write(part.get_payload(decode=True))
    fields = [part.get_content_type(), part.get_content_charset() or '-',
              str(part.get('Content-Transfer-Encoding', '-')), part.get_content_disposition() or '-',
              part.get_filename() or '-']
    print('\t'.join(fields))
)";

std::vector<Part> partsOf(const std::string& path) {
  TempDirectory split("zank-parts");
  int status = -1;
  std::istringstream lines(e2e::runProgram({"/usr/bin/python3", "-c", kSplitParts, path, split.path()}, &status));
  EXPECT_EQ(status, 0) << path;
  std::vector<Part> parts;
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    if (fields.size() != 5) {
      ADD_FAILURE() << "not a part's fields: " << line;
      continue;
    }
    const std::string content = readFile(split.file(std::to_string(parts.size())));
    parts.push_back({fields[0], fields[1], fields[2], fields[3], fields[4], content});
  }
  return parts;
}

// aiosmtpd keeping every message it is given in a maildir: a relay that
// can go down and come up again, its maildir kept.
class MailServer {
 public:
  MailServer() { start(); }

  // Up on a fresh port, which the sendmail script follows, as a site's
  // sendmail follows its relay.
  void start() {
    server_ = std::make_unique<net::LoopbackServer>(
        [this](int port) {
          return std::vector<std::string>{"/usr/bin/python3", "-m",   "aiosmtpd", "-n", "-l",
                                          "127.0.0.1:" + std::to_string(port), "-c", "aiosmtpd.handlers.Mailbox",
                                          maildir()};
        },
        files_.file("smtpd.log"));
    writeFile(sendmail(), "#!/bin/sh\ntee -a " + e2e::shellQuote(files_.file("handed-over")) +
                              " | msmtp --host=127.0.0.1 --port=" + std::to_string(server_->port()) +
                              " --auth=off --tls=off --from=" + kSender + " \"$@\"\n");
    std::filesystem::permissions(sendmail(), std::filesystem::perms::owner_all);
  }
  // Down: msmtp finds nothing listening where the relay was.
  void stop() { server_.reset(); }

  bool listening() const { return server_ != nullptr && server_->listening(); }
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
      const std::string path = entry.path().string();
      Message message{headersOf(readFile(path)), partsOf(path)};
      const std::string subject = message.headers["Subject"];
      EXPECT_EQ(bySubject.count(subject), 0u) << "mailed twice: " << subject;
      bySubject[subject] = message;
    }
    return bySubject;
  }

 private:
  std::string maildir() const { return files_.file("maildir"); }
  TempDirectory files_{"zank-smtpd"};
  std::unique_ptr<net::LoopbackServer> server_;
};

std::string skipReason() {
  if (!net::commandAvailable("msmtp")) return "msmtp is not installed";
  int status = -1;
  e2e::runProgram({"/usr/bin/python3", "-c", "import aiosmtpd"}, &status, true);
  if (status != 0) return "aiosmtpd is not installed (python3-aiosmtpd)";
  if (!net::commandAvailable("base64")) return "base64 is not installed";
  return {};
}

// Runs a deploy script in `dir` as the mail unit would, mailing through
// `sendmail`, with `env` ("NAME=value") added; its exit status.
int runScript(const std::string& dir, const std::string& sendmail, const std::vector<std::string>& args,
              const std::vector<std::string>& env = {"ZANK_APP=" + kApp}) {
  std::vector<std::string> argv = {"env", "-C", dir, "ZANK_APP_MAIL_TO=" + kGroup, "ZANK_APP_MAIL_FROM=" + kSender,
                                   "SENDMAIL=" + sendmail};
  argv.insert(argv.end(), env.begin(), env.end());
  argv.insert(argv.end(), args.begin(), args.end());
  int status = -1;
  e2e::runProgram(argv, &status);
  return status;
}

// What the program shows of a file, in UTF-8.
std::string shown(const std::string& path) { return e2e::runProgram({kApp, "--show", path}); }

std::string subjectOf(std::string_view role, std::string_view received) {
  return "ZaNK application: " + std::string(role) + ", received " + std::string(received) + " UTC";
}

// The text of a file --show refuses, with its reason.
std::string refusedText(std::string_view why) {
  return "zank-app could not show this application: " + std::string(why) + "\nThe file is attached as it arrived.\n";
}

// A message to the group: the text in UTF-8, then the file attached under
// its own name, its bytes exactly.
void expectTextAndFile(const Message& message, const std::string& text, const std::string& name,
                       const std::string& file) {
  const std::map<std::string, std::string>& headers = message.headers;
  EXPECT_EQ(headers.at("From"), kSender);
  EXPECT_EQ(headers.at("To"), kGroup);
  EXPECT_EQ(headers.at("X-RcptTo"), kGroup);  // the envelope, taken from To
  EXPECT_EQ(headers.at("MIME-Version"), "1.0");
  EXPECT_TRUE(headers.at("Content-Type").starts_with("multipart/mixed; boundary=")) << headers.at("Content-Type");
  EXPECT_FALSE(headers.at("Date").empty());
  ASSERT_EQ(message.parts.size(), 2u);
  const Part& shownPart = message.parts[0];
  EXPECT_EQ(shownPart.type, "text/plain");
  EXPECT_EQ(shownPart.charset, "utf-8");
  EXPECT_EQ(shownPart.encoding, "8bit");
  EXPECT_EQ(shownPart.disposition, "-");
  EXPECT_EQ(shownPart.content, text);
  const Part& attached = message.parts[1];
  EXPECT_EQ(attached.type, "application/octet-stream");
  EXPECT_EQ(attached.encoding, "base64");
  EXPECT_EQ(attached.disposition, "attachment");
  EXPECT_EQ(attached.filename, name);
  EXPECT_EQ(attached.content, file);
}

// A CP437 file of box glyphs, shades and accented letters with CR LF lines:
// no application, so the program refuses to show it.
const std::string kBoxes =
    "\xC9\xCD\xCD\xCD\xCD\xBB\r\n\xBA ZaNK \xBA\r\n\xC8\xCD\xCD\xCD\xCD\xBC\r\n"
    "\xB0\xB1\xB2\xDB \x82t\xE9 \xF9\xFA \xC4\xB3\xDA\xBF\xC0\xD9\r\n";

TEST(MailApplication, EachApplicationReachesTheGroupOnceShownAndAttached) {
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
  const std::string damaged = refusedText("damaged: line 1 is not the header box's");
  const std::string writtenSubject = subjectOf(roleName(applicant.role), "2026-12-25 00:01:02");
  const struct {
    std::string subject, name, text;
  } expected[] = {
      {subjectOf("artist", "2026-12-24 23:59:59"), boxes, damaged},
      {writtenSubject, written, shown(inbox.file(written))},
      {subjectOf("artist", "2026-12-25 01:02:03"), later, damaged},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.subject);
    ASSERT_EQ(mail.count(e.subject), 1u);
    expectTextAndFile(mail[e.subject], e.text, e.name, readFile(inbox.file(e.name)));
  }
  // Lines end as sendmail takes them, in the local convention.
  EXPECT_EQ(server.handedOver().find('\r'), std::string::npos);
  const std::string& text = mail[writtenSubject].parts.at(0).content;
  for (const std::string& answer : applicant.answers) EXPECT_NE(text.find(answer), std::string::npos) << answer;
}

// Run by hand with no folder, the batch mails the configuration file's
// inbox, as the program reads it; with none there it says so and mails nothing.
TEST(MailApplication, WithNoFolderGivenTheConfiguredInboxIsMailed) {
  if (const std::string reason = skipReason(); !reason.empty()) GTEST_SKIP() << reason;
  MailServer server;
  ASSERT_TRUE(server.listening()) << server.log();
  TempDirectory inbox, state, work;
  const net::Application applicant = net::applicationFor(2);
  const std::string name = "20261225T000102Z-AB12CD-" + net::fileNameOf(applicant.role);
  writeFile(inbox.file(name), net::expectedFile(applicant));
  writeFile(work.file("configured.conf"), "# the group's settings\nidle-timeout = 5\n  inbox =  " + inbox.path() + "  \n");
  writeFile(work.file("none.conf"), "idle-timeout = 5\n");
  const std::vector<std::string> batch = {kDeploy + "mail-new-applications"};
  const std::string stateDir = "STATE_DIRECTORY=" + state.path();
  EXPECT_EQ(runScript(work.path(), server.sendmail(), batch,
                      {"ZANK_APP=" + kApp, stateDir, "ZANK_APP_CONFIG=" + work.file("none.conf")}),
            2);
  EXPECT_EQ(server.messages().size(), 0u);
  EXPECT_EQ(runScript(work.path(), server.sendmail(), batch,
                      {"ZANK_APP=" + kApp, stateDir, "ZANK_APP_CONFIG=" + work.file("configured.conf")}),
            0);
  const std::map<std::string, Message> mail = server.messages();
  ASSERT_EQ(mail.size(), 1u) << server.log();
  EXPECT_EQ(mail.begin()->first, subjectOf(roleName(applicant.role), "2026-12-25 00:01:02"));
  EXPECT_EQ(state.entries(), std::vector<std::string>{name});
}

// The group's reader with each host's inbox synced into a folder of its
// own: the configuration's inboxes are mailed, each application once by its
// name, whichever folder holds it; a sync's hidden temporary never.
TEST(MailApplication, TheInboxesOfSeveralHostsAreMailedEachApplicationOnce) {
  if (const std::string reason = skipReason(); !reason.empty()) GTEST_SKIP() << reason;
  MailServer server;
  ASSERT_TRUE(server.listening()) << server.log();
  TempDirectory first, second, state, work;
  const net::Application one = net::applicationFor(3), other = net::applicationFor(4);
  const std::string oneName = "20261225T000102Z-AB12CD-" + net::fileNameOf(one.role);
  const std::string otherName = "20261225T000203Z-EF34GH-" + net::fileNameOf(other.role);
  writeFile(first.file(oneName), net::expectedFile(one));
  writeFile(second.file(otherName), net::expectedFile(other));
  // The first host's file, synced a second time where the reader keeps it.
  writeFile(second.file(oneName), net::expectedFile(one));
  writeFile(second.file("." + otherName + ".Xy12Ab"), net::expectedFile(other).substr(0, 100));
  writeFile(work.file("zank-app.conf"), "inbox = /var/lib/zank-app/inbox\ninboxes = " + first.path() + "  " + second.path() + "\n");
  const std::vector<std::string> batch = {kDeploy + "mail-new-applications", "-", state.path()};
  const std::vector<std::string> env = {"ZANK_APP=" + kApp, "ZANK_APP_CONFIG=" + work.file("zank-app.conf")};
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(runScript(work.path(), server.sendmail(), batch, env), 0) << "run " << run;
  }
  const std::map<std::string, Message> mail = server.messages();
  ASSERT_EQ(mail.size(), 2u) << server.log();
  EXPECT_EQ(mail.count(subjectOf(roleName(one.role), "2026-12-25 00:01:02")), 1u);
  EXPECT_EQ(mail.count(subjectOf(roleName(other.role), "2026-12-25 00:02:03")), 1u);
  EXPECT_EQ(state.entries(), (std::vector<std::string>{oneName, otherName}));
}

std::string utf8(std::string_view cp437Text) {
  std::string out;
  for (char c : cp437Text) out += cp437::toUtf8(static_cast<std::uint8_t>(c));
  return out;
}

// The answers of an artist typed to forge what the group reads: a line
// feed before a line laid out as the file's own name line, a paragraph of
// free text, a mail header, and the controls a telnet client can send (BEL,
// VT, FF, SO, SI, and 0x1A, the end of a DOS text file).
Answers forgingAnswers() {
  const RoleInfo& artist = roleInfo(Role::Artist);
  const auto nameLine = std::find_if(artist.fileFields.begin(), artist.fileFields.end(),
                                     [](const FileField& line) { return line.field == AnswerField::RealName; });
  const std::string forgedName = ApplicationWriter::fieldPrefix(*nameLine, artist.fileLabelWidth);
  Answers answers;
  answers[AnswerField::Handle] = "Zed\x07\x0b\x0c";
  answers[AnswerField::RealName] = "Real Name\n" + forgedName + "Forged Name";
  answers[AnswerField::HomeLocation] = "\x0e" "Somewhere\x0f\x1a";
  answers[AnswerField::WhyJoin] = "art\n\nA paragraph of my own.\nSubject: forged\n\x1a";
  return answers;
}

TEST(MailApplication, NothingAnApplicantTypesMakesALineOfItsOwn) {
  if (const std::string reason = skipReason(); !reason.empty()) GTEST_SKIP() << reason;
  MailServer server;
  ASSERT_TRUE(server.listening()) << server.log();
  TempDirectory inbox, state, work;
  const std::string path = placeApplication(inbox.path(), "20261224T235959Z-K3F9QA", Role::Artist, forgingAnswers());
  const std::vector<std::string> batch = {kDeploy + "mail-new-applications", inbox.path(), state.path()};

  // Without the program, nothing goes out and nothing is recorded.
  EXPECT_NE(runScript(work.path(), server.sendmail(), batch, {"ZANK_APP=" + work.file("gone")}), 0);
  EXPECT_EQ(state.entries(), std::vector<std::string>{});
  // The program found on PATH; a locale of CP437 changes nothing.
  const std::string searchPath = std::filesystem::path(kApp).parent_path().string() + ":" + std::getenv("PATH");
  EXPECT_EQ(runScript(work.path(), server.sendmail(), batch, {"PATH=" + searchPath, "LC_ALL=en_US.CP437"}), 0);

  std::map<std::string, Message> mail = server.messages();
  const std::string subject = subjectOf("artist", "2026-12-24 23:59:59");
  ASSERT_EQ(mail.size(), 1u) << server.log();
  ASSERT_EQ(mail.count(subject), 1u) << mail.begin()->first;
  const std::string text = shown(path);
  expectTextAndFile(mail[subject], text, "20261224T235959Z-K3F9QA-ZANK-APP.ART", readFile(path));

  // The header box, its empty lines, then each answer on the one line its
  // label starts.
  const RoleInfo& artist = roleInfo(Role::Artist);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::size_t first = 6 + static_cast<std::size_t>(artist.headerGap);
  ASSERT_EQ(lines.size(), first + artist.fileFields.size()) << text;
  const auto box = ApplicationWriter::headerBox(artist.formTitle);
  for (std::size_t i = 0; i < first; ++i) EXPECT_EQ(lines[i], i < box.size() ? utf8(box[i]) : "");
  for (std::size_t i = 0; i < artist.fileFields.size(); ++i) {
    const std::string label = utf8(ApplicationWriter::fieldPrefix(artist.fileFields[i], artist.fileLabelWidth));
    EXPECT_TRUE(lines[first + i].starts_with(label)) << lines[first + i];
  }
  EXPECT_NE(lines[first + 1].find("Real Name◙"), std::string::npos) << lines[first + 1];
  for (const std::string& line : lines) {
    EXPECT_FALSE(line.starts_with("Subject:") || line.starts_with("A paragraph")) << line;
  }
  // Not a control anywhere in what sendmail was handed but the line ends.
  for (char c : server.handedOver()) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F) || c < 0) << int(c);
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
      "20261224T235959Z-K3F9QA-ZANK-APP.ART.MUS",
  };
  for (const std::string& name : hostileNames) writeFile(inbox.file(name), kBoxes);
  // A proper name whose text looks like headers, a shell command and the
  // end of an SMTP message.
  const std::string text = "Bcc: victim@example.org\r\n$(touch pwned)\r\n.\r\nFrom the board\r\n`touch pwned`\r\n";
  const std::string name = "20261224T235959Z-K3F9QA-ZANK-APP.WRT";
  writeFile(inbox.file(name), text);
  // A link under an inbox name leads out of the inbox: refused.
  const std::string link = "20261224T235958Z-K3F9QA-ZANK-APP.ART";
  std::filesystem::create_symlink(inbox.file(name), inbox.file(link));

  EXPECT_NE(runScript(work.path(), server.sendmail(), {kDeploy + "mail-new-applications", inbox.path(), state.path()}),
            0);
  EXPECT_EQ(state.entries(), std::vector<std::string>{name});
  std::map<std::string, Message> mail = server.messages();
  ASSERT_EQ(mail.size(), 1u) << server.log();
  const Message& message = mail[subjectOf("writer", "2026-12-24 23:59:59")];
  expectTextAndFile(message, refusedText("damaged: line 1 is not the header box's"), name, text);
  EXPECT_EQ(message.headers.count("Bcc"), 0u);
  for (const TempDirectory* dir : {&inbox, &state, &work}) {
    EXPECT_FALSE(std::filesystem::exists(dir->file("pwned"))) << dir->path();
  }
  // One file alone, by mail-application itself: a hostile name is refused.
  for (const std::string& hostile : hostileNames) {
    EXPECT_NE(runScript(work.path(), server.sendmail(), {kDeploy + "mail-application", inbox.file(hostile)}), 0)
        << hostile;
  }
  EXPECT_NE(runScript(work.path(), server.sendmail(), {kDeploy + "mail-application", inbox.file(link)}), 0);
  EXPECT_EQ(server.messages().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(work.file("pwned")));
}

// The value of a unit file's `key`, "" when it has none.
std::string unitValue(const std::string& unit, const std::string& key) {
  std::istringstream lines(unit);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
  }
  return {};
}

std::vector<std::string> wordsOf(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The installed timer's service run as systemd runs it: its ExecStart, with
// the inbox it watches moved to the test's, the state folder given as
// StateDirectory= gives it, and a SENDMAIL with options as mail.conf may set.
TEST(MailTimer, ItsServiceMailsAnApplicationOnceAndAgainOnlyAfterAFailure) {
  if (const std::string reason = skipReason(); !reason.empty()) GTEST_SKIP() << reason;
  const InstalledCopy copy;
  ASSERT_TRUE(copy.installed()) << copy.log();
  const std::string unitDir = copy.file("lib/systemd/system/");
  const std::string timer = readFile(unitDir + "zank-app-mail.timer");
  const std::string service = readFile(unitDir + unitValue(timer, "Unit"));
  std::vector<std::string> command = wordsOf(unitValue(service, "ExecStart"));
  const std::string watched = unitValue(service, "ReadOnlyPaths");
  ASSERT_EQ(std::count(command.begin(), command.end(), watched), 1) << service;
  TempDirectory inbox, state, work;
  std::replace(command.begin(), command.end(), watched, inbox.path());

  MailServer relay;
  ASSERT_TRUE(relay.listening()) << relay.log();
  // A relay that does not answer fails the run rather than holding it.
  const std::string sendmail = relay.sendmail() + " --timeout=30";
  const auto run = [&] { return runScript(work.path(), sendmail, command, {"STATE_DIRECTORY=" + state.path()}); };
  const net::Application applicant = net::applicationFor(1);
  const std::string first = "20261224T235959Z-K3F9QA-" + net::fileNameOf(applicant.role);
  const std::string second = "20261225T000102Z-AB12CD-" + net::fileNameOf(applicant.role);
  const std::string role(roleName(applicant.role));
  const std::string firstSubject = subjectOf(role, "2026-12-24 23:59:59");
  const std::string secondSubject = subjectOf(role, "2026-12-25 00:01:02");
  writeFile(inbox.file(first), net::expectedFile(applicant));

  relay.stop();
  EXPECT_NE(run(), 0) << "the relay is down";
  EXPECT_EQ(state.entries(), std::vector<std::string>{});
  relay.start();
  ASSERT_TRUE(relay.listening()) << relay.log();
  for (int again = 0; again < 2; ++again) {
    EXPECT_EQ(run(), 0) << "run " << again;
    EXPECT_EQ(relay.messages().size(), 1u) << "run " << again;
  }
  relay.stop();
  writeFile(inbox.file(second), net::expectedFile(applicant));
  EXPECT_NE(run(), 0) << "the relay is down";
  EXPECT_EQ(state.entries(), std::vector<std::string>{first});
  relay.start();
  ASSERT_TRUE(relay.listening()) << relay.log();
  for (int again = 0; again < 2; ++again) {
    EXPECT_EQ(run(), 0) << "run " << again;
    EXPECT_EQ(relay.messages().size(), 2u) << "run " << again;
  }
  std::map<std::string, Message> mail = relay.messages();
  for (const auto& [subject, name] : {std::pair{firstSubject, first}, std::pair{secondSubject, second}}) {
    ASSERT_EQ(mail.count(subject), 1u) << subject;
    expectTextAndFile(mail[subject], shown(inbox.file(name)), name, readFile(inbox.file(name)));
  }
}

}  // namespace
