#pragma once
// How the tests run the built program as a network service.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/load_run.h"

namespace net {

inline const std::string& appBinary() {
  static const std::string path = std::filesystem::canonical(ZANK_APP_BINARY).string();
  return path;
}

// The reason to skip, or empty when socat can serve the program.
inline std::string telnetServiceMissing() { return commandAvailable("socat") ? std::string{} : "socat is not installed"; }

// The program with `args` and exactly `environment` started on
// `connection`, one end of a socket pair, as inetd or sshd starts it, with
// `errors` as its standard error. Its id, or -1.
inline pid_t startWithStderr(int connection, const std::vector<std::string>& args,
                             const std::vector<std::string>& environment, int errors) {
  const pid_t child = fork();
  if (child != 0) return child;
  dup2(connection, STDIN_FILENO);
  dup2(connection, STDOUT_FILENO);
  dup2(errors, STDERR_FILENO);
  std::vector<std::string> all = {appBinary()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = environment;
  std::vector<char*> envp;
  for (std::string& value : env) envp.push_back(value.data());
  envp.push_back(nullptr);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

// As startWithStderr, standard error the connection too where `log` is
// empty, else the file `log`.
inline pid_t startOnConnection(int connection, const std::vector<std::string>& args,
                               const std::vector<std::string>& environment, const std::string& log) {
  if (log.empty()) return startWithStderr(connection, args, environment, connection);
  const int file = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t child = startWithStderr(connection, args, environment, file);
  close(file);
  return child;
}

// The command socat forks for each connection.
inline std::string telnetCommand(const std::string& inbox) { return appBinary() + " --telnet --inbox " + inbox; }

// What is wrong once `client`, connected, has typed session `session`'s
// whole application: how the session went astray, or else what the inbox
// holds beyond that one exact file. Empty when all is well.
inline std::vector<std::string> wholeApplicationProblems(TelnetClient& client, int session, const std::string& inbox) {
  if (std::string failure = runSession(client, session, SessionMode::Full); !failure.empty()) return {failure};
  SessionOutcome outcome;
  outcome.session = session;
  outcome.exitStatus = 0;
  return inboxProblems(inbox, {outcome});
}

// The build without sanitizers that `make test` names in
// ZANK_MEMCHECK_BINARY, for what must see the program alone; empty when unset.
inline std::string plainBinary() {
  const char* path = std::getenv("ZANK_MEMCHECK_BINARY");
  return path == nullptr ? std::string{} : std::string(path);
}

// systemd-socket-activate on 127.0.0.1 handing each connection it accepts to
// a fresh `command` as its standard input and output, as a socket unit with
// Accept=yes hands it to its service (StandardInput=socket).
inline LoopbackServer::Command socketActivated(const std::vector<std::string>& command) {
  return [command](int port) {
    std::vector<std::string> argv = {"systemd-socket-activate", "--listen=127.0.0.1:" + std::to_string(port),
                                     "--accept", "--inetd"};
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
  };
}

// The value of `key` in a unit file's text (its last setting), or empty.
inline std::string unitSetting(const std::string& unit, const std::string& key) {
  std::istringstream lines(unit);
  std::string value;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(key + "=")) value = line.substr(key.size() + 1);
  }
  return value;
}

// Words split at spaces, as a unit's ExecStart line without quotes is.
inline std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> split;
  for (std::string word; in >> word;) split.push_back(word);
  return split;
}

}  // namespace net
