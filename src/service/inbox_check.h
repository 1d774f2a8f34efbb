#pragma once
// A network session checks its inbox before the applicant types anything:
// a form filled in for an inbox that takes nothing would be lost.

#include <cstddef>
#include <string>

// Empty when `directory` exists, is a folder, has room for a file of
// `fileBytes` (blocks and a file to hold them, with a margin, of what this
// user may take) and takes a new file (created without a name where the
// file system allows, else under the writer's own hidden temporary name,
// and removed at once); else why not, in the system's words or as
// "no room: 12 KiB free, 40 KiB needed".
std::string inboxTrouble(const std::string& directory, std::size_t fileBytes);

// What the applicant is told instead of the screens.
inline constexpr const char* kInboxClosedLine = "applications are closed for the moment, please call again later\r\n";
// The exit status of a session its inbox refused (EX_TEMPFAIL).
inline constexpr int kInboxClosedExitStatus = 75;
