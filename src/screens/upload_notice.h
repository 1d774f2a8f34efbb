#pragma once
// After the application: upload the file to the group's board, with its
// name and number, then the key prompt.

#include <string_view>

#include "console/console.h"

namespace UploadNotice {

// Clears the screen, names the file as the applicant should see it, and
// returns after one key.
void show(Console& console, std::string_view shownFileName);

}  // namespace UploadNotice
