#pragma once
// Names in an inbox that many sessions write at once: the UTC time the
// application was finished, a random part and the file's own name, as
// "20261224T235959Z-K3F9QA-ZANK-APP.ART". No two sessions pick the same
// name but by a chance the no-replace placing of the file meets again.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "common/role_table.h"
#include "console/output_file.h"

inline constexpr std::size_t kInboxStampLength = 16;  // YYYYMMDDTHHMMSSZ
inline constexpr std::size_t kInboxRandomLength = 6;

// `randomPart`: kInboxRandomLength upper-case letters and digits.
std::string inboxName(std::string_view fileName, std::time_t when, std::string_view randomPart);
// A fresh random part from the kernel's generator; empty when it gives none.
std::string randomInboxPart();
// Whether `name` is an inbox name of `fileName`: its stamp a real UTC time
// too (month 1-12, a day the month has, 00:00:00 to 23:59:59).
bool isInboxName(std::string_view name, std::string_view fileName);
// The inbox's own names: time stamp, random part, file name.
InboxNamer stampedInboxNames();

// The role whose inbox name `name` is.
std::optional<Role> inboxRole(std::string_view name);
// The role of an application file by the last part of `path`: an inbox name
// of a role's file, or that file's own name ("ZANK-APP.ART") exactly; none
// for any other name. The log, the operator's command and the reader all
// name a file's role by it.
std::optional<Role> roleOfPlacedFile(std::string_view path);
// That role's plain word ("artist"), or "-" for none.
std::string roleWordOfPlacedFile(const std::string& path);
