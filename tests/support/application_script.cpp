/*
 * Scripts one applicant's telnet session from a session number and works out the file that session
 * should leave. applicationFor picks the role and the answers, stepsToForm turns them into pairs
 * of a screen to wait for and keys to send, and runSession plays those through a TelnetClient in
 * the chosen mode. expectedFile builds the expected bytes from the same answers, so a finished run
 * can be checked without recording what was typed. The form layout, labels and row order come from
 * roleExpectations, and the functions here keep no state between sessions.
 */
#include "support/application_script.h"

#include <map>

#include "support/role_expectations.h"

namespace net {

namespace {

constexpr const char* kKeyPrompt = "hIt·eNTeR·oR·dIe";
constexpr const char* kRight = "\x1b[C";
constexpr const char* kDown = "\x1b[B";
constexpr char kBreak = 3;  // Ctrl+C

// The role's numeric value is the index into the table, so the table must list the roles in the
// order of the enum; at() throws for a value past its end.
const RoleExpectation& expectationOf(Role role) { return roleExpectations().at(static_cast<std::size_t>(role)); }

// Takes ints so that telnet codes above 127, such as 255 for IAC, can be listed without a
// narrowing error; each is cut to one byte.
std::string iac(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}

// Each round adds 8 bytes, so flood(1000) is 8000 bytes.
std::string flood(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    // An option nobody knows, asked for and withdrawn, and no-operations.
    out += iac({TELNET_IAC, TELNET_DO, 99, TELNET_IAC, TELNET_DONT, 99, TELNET_IAC, TELNET_NOP});
  }
  return out;
}

// Width then height, each as two bytes with the high one first: 80 by 25 gives 0, 80, 0, 25. For
// 65535 by 65535 all four bytes are 255, which doubling turns into eight.
std::string windowSize(int cols, int rows) {
  std::string out = iac({TELNET_IAC, TELNET_SB, TELNET_TELOPT_NAWS});
  for (int value : {cols >> 8, cols & 0xFF, rows >> 8, rows & 0xFF}) {
    out += static_cast<char>(value);
    if (value == TELNET_IAC) out += static_cast<char>(value);  // doubled inside a subnegotiation too
  }
  return out + iac({TELNET_IAC, TELNET_SE});
}

}  // namespace

// An unknown name returns false and leaves `mode` as it was.
bool parseMode(const std::string& name, SessionMode& mode) {
  static const std::map<std::string, SessionMode> kModes = {
      {"full", SessionMode::Full}, {"break", SessionMode::BreakOff},
      {"drop", SessionMode::Drop}, {"hostile", SessionMode::Hostile}};
  const auto found = kModes.find(name);
  if (found == kModes.end()) return false;
  mode = found->second;
  return true;
}

const char* modeName(SessionMode mode) {
  switch (mode) {
    case SessionMode::Full: return "full";
    case SessionMode::BreakOff: return "break";
    case SessionMode::Drop: return "drop";
    case SessionMode::Hostile: return "hostile";
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}

// `session` must not be negative, since it is used in remainders and as an index. The same number
// gives the same application each time.
Application applicationFor(int session) {
  const auto& roles = roleExpectations();
  Application application{roles[static_cast<std::size_t>(session) % roles.size()].role, {}};
  const std::string n = std::to_string(session);
  // Stays within 10 to 99, so the phone numbers keep their length: session 7 gives 17 and session
  // 95 gives 15.
  const std::string twoDigits = std::to_string(10 + session % 90);
  // Every answer carries the session number, so no two files could match.
  const std::map<AnswerField, std::string> kAnswers = {
      {AnswerField::Handle, "Quill" + n},
      {AnswerField::RealName, "Dana Example " + n},
      {AnswerField::HomeLocation, session % 4 == 0 ? "Montréal " + n : "Lakeview " + n},
      {AnswerField::AreaCode, "555"},
      {AnswerField::PhoneNumber, "555-01" + twoDigits},
      {AnswerField::HomeBoardNumber, "555-555-01" + twoDigits},
      {AnswerField::HomeBoardName, "The Tin Lantern " + n},
      {AnswerField::HomeBoardSoftware, "Larkspur BBS " + n},
      {AnswerField::HomeBoardType, "Dist site " + n},
      {AnswerField::SoftwareModdedFor, "Larkspur " + n},
      {AnswerField::MusicFormat, "tracker " + n},
      {AnswerField::CourierCrossStates, "yes " + n},
      {AnswerField::CourierToCountries, "no " + n},
      {AnswerField::CourierByInternet, "sometimes " + n},
      {AnswerField::OtherAffiliations, "none " + n},
      {AnswerField::WhyJoin, "to draw for the pack " + n},
  };
  // Answers are stored in the order of the role's form rows, so answers[i] belongs to rows[i];
  // expectedFile, answerOf and runSession rely on that pairing. A row whose field is absent from
  // kAnswers throws here.
  for (const ExpectedRow& row : expectationOf(application.role).rows) {
    application.answers.push_back(kAnswers.at(row.field));
  }
  return application;
}

std::string expectedFile(const Application& application) {
  const RoleExpectation& role = expectationOf(application.role);
  std::map<AnswerField, std::string> stored;
  for (std::size_t i = 0; i < role.rows.size(); ++i) stored[role.rows[i].field] = application.answers.at(i);
  return expectedFileBytes(role, stored);
}

std::string fileNameOf(Role role) { return std::string(expectationOf(role).fileName); }

std::string enterFor(int session) {
  // The length is given for the second string because a plain literal would stop at its NUL and
  // leave a bare CR.
  static const std::string kEnters[] = {"\r", std::string("\r\0", 2), "\r\n"};
  return kEnters[session % 3];
}

std::string hostileOpening() {
  std::string out;
  out += iac({TELNET_IAC, 0x20});                                     // no such command
  out += iac({TELNET_IAC, TELNET_SE});                                // an end with no start
  out += iac({TELNET_IAC, TELNET_SB, 200, 'x', 'y', TELNET_IAC, TELNET_SE});  // an unknown option's data
  out += iac({TELNET_IAC, TELNET_WILL, 250});
  out += windowSize(0, 0);
  out += windowSize(65535, 65535);
  out += flood(1000);
  return out + windowSize(80, 25);
}

// The long terminal type is one complete subnegotiation, closed by IAC SE, so the flood after it
// is read as commands and not as more of its data.
std::string hostileMidForm() {
  std::string out = iac({TELNET_IAC, TELNET_SB, TELNET_TELOPT_TTYPE, TELNET_TTYPE_IS});
  out += std::string(10 * 1024, 'X');
  out += iac({TELNET_IAC, TELNET_SE});
  out += flood(1000);
  return out + windowSize(80, 25);
}

ScreenText titlePrompt() { return {kKeyPrompt, 20, 0, -1}; }

std::vector<Step> stepsToForm(const Application& application, const std::string& enter) {
  const RoleExpectation& role = expectationOf(application.role);
  std::vector<Step> steps = {
      {titlePrompt(), enter},
      {{"MoRe aBouT ZaNK", 18, 10, 10}, kRight},
      {{"STaRT THe aPPLiCaTioN", 18, 30, 10}, enter},
  };
  const auto& roles = roleExpectations();
  // One Down for each role above the wanted one, each sent after that role's label is awaited. For
  // a role of value 2 the script waits at rows 10 and 11, sending Down each time, then waits at
  // row 12 and sends Enter.
  for (std::size_t i = 0; i < static_cast<std::size_t>(application.role); ++i) {
    steps.push_back({{std::string(roles[i].menuLabel), 10 + static_cast<int>(i), 55, 4}, kDown});
  }
  steps.push_back({{std::string(role.menuLabel), 10 + static_cast<int>(application.role), 55, 4}, enter});
  return steps;
}

namespace {

// Empty when the role's form has no row for `field`.
std::string answerOf(const Application& application, AnswerField field) {
  const RoleExpectation& role = expectationOf(application.role);
  for (std::size_t i = 0; i < role.rows.size(); ++i) {
    if (role.rows[i].field == field) return application.answers.at(i);
  }
  return {};
}

}  // namespace

std::string logInAtBoard(TelnetClient& client, const Application& application, const std::string& enter) {
  for (const auto& [prompt, field] : {std::pair<const char*, AnswerField>{"Handle: ", AnswerField::Handle},
                                      {"Real name: ", AnswerField::RealName}}) {
    if (!client.waitFor({prompt, 0, 1, -1})) return "no \"" + std::string(prompt) + "\" from the board:\n" + client.dump();
    client.typeText(answerOf(application, field));
    client.sendKeys(enter);
  }
  return {};
}

std::string runSession(TelnetClient& client, int session, SessionMode mode, Reach reach) {
  const Application application = applicationFor(session);
  const RoleExpectation& role = expectationOf(application.role);
  const std::string enter = enterFor(session);
  const auto await = [&](const ScreenText& text) {
    return client.waitFor(text) ? std::string() : "no \"" + text.text + "\" on the screen:\n" + client.dump();
  };
  // Through a board the handle and the real name stand in the form already.
  const auto prefill = [&](std::size_t row) {
    // What already stands in the row before anything is typed: the answer itself for a handle or
    // real name behind a board, otherwise nothing.
    const AnswerField field = role.rows.at(row).field;
    const bool named = field == AnswerField::Handle || field == AnswerField::RealName;
    return reach == Reach::Door && named ? application.answers.at(row) : std::string();
  };

  // Sent before any screen is awaited, so behind a board it precedes the login too.
  if (mode == SessionMode::Hostile) client.sendRaw(hostileOpening());
  if (reach == Reach::Door) {
    if (std::string failure = logInAtBoard(client, application, enter); !failure.empty()) return failure;
  }
  for (const Step& step : stepsToForm(application, enter)) {
    if (std::string failure = await(step.waitFor); !failure.empty()) return failure;
    client.sendKeys(step.send);
  }
  if (std::string failure = await({std::string(role.rows[0].label), role.firstRow, 0, -1}); !failure.empty()) {
    return failure;
  }
  if (mode == SessionMode::BreakOff || mode == SessionMode::Drop) {
    const std::string& first = application.answers[0];
    client.typeText(first.substr(0, first.size() / 2));
    // Typed text lands after what the row already holds. If the first row is the handle "Quill5",
    // the half is "Qui": a direct session waits for "Qui", one through a board for "Quill5Qui".
    if (std::string failure = await({prefill(0) + first.substr(0, first.size() / 2), role.firstRow, 31, -1});
        !failure.empty()) {
      return failure;
    }
    if (mode == SessionMode::Drop) {
      client.drop();
      return {};
    }
    client.sendKeys(std::string(1, kBreak));
    return client.waitClosed() ? std::string() : "still connected after the break key:\n" + client.dump();
  }
  for (std::size_t i = 0; i < application.answers.size(); ++i) {
    // A prefilled row is not typed again, which would double its text, but it is still awaited and
    // confirmed with Enter like the others.
    if (prefill(i).empty()) client.typeText(application.answers[i]);
    if (std::string failure = await({application.answers[i], role.firstRow + static_cast<int>(i), 31, -1});
        !failure.empty()) {
      return failure;
    }
    // Sent once the first answer is shown and before its Enter, so the bytes arrive while that row
    // is still being edited.
    if (mode == SessionMode::Hostile && i == 0) client.sendRaw(hostileMidForm());
    client.sendKeys(enter);
  }
  // Roles with a promptRow of 0 or less have no closing key prompt to answer; the script goes
  // straight on to the upload notice.
  if (role.promptRow > 0) {
    if (std::string failure = await({kKeyPrompt, role.promptRow, 31, -1}); !failure.empty()) return failure;
    client.sendKeys(enter);
  }
  if (std::string failure = await({"now upload " + std::string(role.shownFileName), 4, 26, -1}); !failure.empty()) {
    return failure;
  }
  client.sendKeys(enter);
  return client.waitClosed() ? std::string() : "still connected after the upload notice:\n" + client.dump();
}

}  // namespace net
