#include "console/run_end.h"

#include <iterator>
#include <string>
#include <string_view>

namespace {

// The program's source files in the order that numbers them, made at
// configure time from the build's list of them.
constexpr std::string_view kSourceFiles[] = {
#include "source_places.inc"
};

}  // namespace

int sourceFileNumber(std::string_view file) {
  for (std::size_t i = 0; i < std::size(kSourceFiles); ++i) {
    const std::string_view known = kSourceFiles[i];
    if (file.size() >= known.size() && file.substr(file.size() - known.size()) == known) {
      return static_cast<int>(i) + 1;
    }
  }
  return 0;
}

int callSiteNumber(const SourcePlace& place) {
  return sourceFileNumber(place.file_name()) * 10000 + static_cast<int>(place.line() % 10000);
}

RunFailure::RunFailure(int number, int where)
    : std::runtime_error("Error " + std::to_string(number)), failureNumber(number), location(where) {}

void endRun() { throw RunEnd{0}; }

void endRunByBreak() { throw RunEnd{0, 0, EndCause::Break}; }

void endRunWithStatus(int exitStatus, EndCause cause) { throw RunEnd{exitStatus, 0, cause}; }

void endRunBySignal(int number) { throw RunEnd{128 + number, number, EndCause::Signal}; }

void raiseFailure(Failure failure, const SourcePlace& place) {
  throw RunFailure(failure, callSiteNumber(place));
}
