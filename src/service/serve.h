#pragma once
// One applicant served as the command line says: on the terminal the
// program was started in, on a connection a network service hands over, or
// as a board's door; with the operator's log, the inbox check, the limits
// and the group's command around the program itself.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/output_file.h"
#include "service/command_line.h"
#include "service/door32.h"
#include "service/web_door.h"
#include "session/session.h"

// The web page's way in, where the program is linked with it
// (service/web_session.h): the upgrade read and answered, the session, and
// the farewell of a caller turned away.
struct WebSessions {
  std::function<WebDoorAnswer(const std::vector<std::string>& origins, const Peer& socketPeer)> answer;
  std::function<std::unique_ptr<Session>(std::string& error, const SessionLimits& limits)> open;
  std::function<void(int fd, std::string_view line)> tellPlainly;
};

// What is served, from the layers above: the program on its console (a
// door's caller as the drop file names them, else null), the names its file
// takes in an inbox, and the role of a file it placed, as the log and the
// group's command name it ("-" for none); and the most bytes a file of any
// role holds, which an inbox must have room for before a session starts;
// and the web page's session, which --web needs.
struct ServedProgram {
  std::function<void(Console& console, OutputFile& file, const DoorInfo* door)> run;
  InboxNamer inboxNames;
  std::function<std::string(const std::string& path)> roleOfFile;
  std::size_t largestFile = 0;
  WebSessions web;
};

// The session's exit status.
int serve(const CommandLine& line, const ServedProgram& program);
