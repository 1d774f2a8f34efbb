/*
 * Turns failing call sites into numbers and throws the exceptions that finish a run. A failure
 * passes through raiseFailure(), which asks callSiteNumber() for the location, and that in turn
 * looks the path up with sourceFileNumber(). The endRun functions throw a RunEnd instead,
 * differing only in status, signal and cause. runToEnd() catches both kinds and cleans up, so code
 * between the throw and the driver must let them pass.
 */
#include "console/run_end.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Every source file that calls a failing operation has a fixed number here;
// a file missing from the list still gets a stable number from its name.
// Numbers are positions in this list: append new files at the end so the
// numbers users may have noted down stay the same.
constexpr std::array<std::string_view, 51> kSourceFiles = {
    "src/console/console.cpp",      "src/console/screen.cpp",      "src/console/output_file.cpp",
    "src/console/run.cpp",          "src/session/unix_terminal.cpp",
    "src/navigation/program_flow.cpp", "src/navigation/main_menu.cpp", "src/common/key_prompt.cpp",
    "src/navigation/role_menu.cpp", "src/common/role_table.cpp",
    "src/screens/title_screen.cpp", "src/screens/about_screen.cpp", "src/screens/credits_screen.cpp",
    "src/screens/upload_notice.cpp", "src/screens/role_menu_backdrop.cpp", "src/common/segments.cpp",
    "src/forms/form_frame.cpp",     "src/forms/field_row.cpp",     "src/forms/role_form.cpp",
    "src/appfile/application_writer.cpp", "src/main.cpp",
    "src/forms/form_segments.cpp",  "src/terminal/key_decoder.cpp", "src/terminal/renderer.cpp",
    "src/terminal/terminal_profile.cpp", "src/console/cp437.cpp",   "src/console/run_end.cpp",
    "src/terminal/key_intake.cpp",   "src/terminal/terminal_replies.cpp", "src/session/terminfo.cpp",
    "src/session/signal_watch.cpp",
    "src/terminal/blink_cycle.cpp",
    "src/session/pty_transport.cpp", "src/session/telnet_transport.cpp", "src/service/command_line.cpp",
    "src/service/inbox_name.cpp",   "src/console/input_event.cpp", "src/service/sessions.cpp",
    "src/session/telnet_filter.cpp",
    "src/service/session_log.cpp",
    "src/service/application_notice.cpp",
    "src/service/inbox_check.cpp",
    "src/service/session_report.cpp",
    "src/appfile/application_reader.cpp", "src/reader/inbox_reader.cpp", "src/reader/reader_text.cpp",
    "src/service/door32.cpp",
    "src/console/file_calls.cpp",   "src/console/temporary_file.cpp", "src/console/file_replacement.cpp",
    "src/console/inbox_placement.cpp",
};

}  // namespace

int sourceFileNumber(std::string_view file) {
  for (std::size_t i = 0; i < kSourceFiles.size(); ++i) {
    const std::string_view known = kSourceFiles[i];
    // Compares path endings, so a build from another directory gets the same number. The array
    // size must equal the count of names: a spare slot would be an empty name, which ends every
    // path.
    if (file.size() >= known.size() && file.substr(file.size() - known.size()) == known) {
      return static_cast<int>(i) + 1;
    }
  }
  return 0;
}

int callSiteNumber(const SourcePlace& place) {
  const std::string_view file = place.file_name();
  int fileNumber = sourceFileNumber(file);
  if (fileNumber == 0) {
    // An unlisted file lands in 100 to 199, clear of the 51 list positions. The whole path is
    // hashed, so its number varies with the path the compiler was given.
    std::uint32_t hash = 2166136261u;
    for (char c : file) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    fileNumber = 100 + static_cast<int>(hash % 100);
  }
  return fileNumber * 10000 + static_cast<int>(place.line() % 10000);
}

RunFailure::RunFailure(int number, int where)
    : std::runtime_error("Error " + std::to_string(number)), failureNumber(number), location(where) {}

// RunEnd does not derive from std::exception, so a handler for that type does not stop it.
void endRun() { throw RunEnd{0}; }

void endRunByBreak() { throw RunEnd{0, 0, EndCause::Break}; }

void endRunWithStatus(int exitStatus, EndCause cause) { throw RunEnd{exitStatus, 0, cause}; }

// Signal 15 gives status 143; the nonzero signalNumber makes runToEnd() raise the signal again
// after cleanup.
void endRunBySignal(int number) { throw RunEnd{128 + number, number, EndCause::Signal}; }

void raiseFailure(Failure failure, const SourcePlace& place) {
  throw RunFailure(failure, callSiteNumber(place));
}
