#pragma once
// An output file placed in an inbox, as a network session leaves it: never
// over anything that stands there. The name is chosen only when the file is
// complete, and a name that is taken is met by a fresh one.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "console/pending_file.h"
#include "console/run_end.h"

// The name a finished file is given in an inbox, from its own name; asked
// again for a fresh one while the name is taken.
using InboxNamer = std::function<std::string(std::string_view fileName)>;

// The file `target` names, to go into its directory under a name `namer`
// gives. `namer` and `trouble` outlive the file.
std::unique_ptr<PendingFile> openInInbox(const std::string& target, const InboxNamer& namer, std::string& trouble,
                                         const SourcePlace& place);
