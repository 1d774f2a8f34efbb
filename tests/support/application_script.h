#pragma once
// One applicant over telnet, as a script: wait for a screen, then type. A
// session number chooses the role, the answers and the way Enter is sent,
// so the file each finished session must leave can be computed afterwards.

#include <string>
#include <vector>

#include "common/role_table.h"
#include "support/telnet_client.h"

namespace net {

enum class SessionMode {
  Full,      // the whole application
  BreakOff,  // Ctrl+C in the middle of an answer
  Drop,      // the connection closed in the middle of an answer
  Hostile,   // garbage negotiations before and during a whole application
};
bool parseMode(const std::string& name, SessionMode& mode);
const char* modeName(SessionMode mode);

struct Application {
  Role role;
  std::vector<std::string> answers;  // UTF-8, one per form row, top to bottom
};
Application applicationFor(int session);
// The role's file byte for byte after `application` was finished.
std::string expectedFile(const Application& application);
// The file's name inside an inbox ends with this ("ZANK-APP.ART").
std::string fileNameOf(Role role);

// CR, CR NUL or CR LF: a telnet client may send any of them for Enter.
std::string enterFor(int session);

// Bytes a hostile client sends before it applies: malformed IAC sequences,
// window sizes of 0x0 and 65535x65535 and a flood of negotiations, then a
// sane window size again.
std::string hostileOpening();
// Sent in the middle of a form: a 10 KB terminal type and another flood.
std::string hostileMidForm();

// The title screen waiting for its first key: a session has begun.
ScreenText titlePrompt();

struct Step {
  ScreenText waitFor;
  std::string send;
};
// From the title screen to the first answer of the session's form.
std::vector<Step> stepsToForm(const Application& application, const std::string& enter);

// How the session is reached: the program served directly, or run as a
// door of a board that first logs the caller in with the application's
// handle and real name, which then stand in the form already.
enum class Reach { Direct, Door };

// A board's login: its prompts answered with the application's handle and
// real name. Empty when it went as planned, else why not.
std::string logInAtBoard(TelnetClient& client, const Application& application, const std::string& enter);

// Runs the session to its end; empty when it went as planned, else why not.
std::string runSession(TelnetClient& client, int session, SessionMode mode, Reach reach = Reach::Direct);

}  // namespace net
