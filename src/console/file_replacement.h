#pragma once
// An output file that replaces what stands under its name, as a local run
// writes it. An earlier file keeps its content until the new one is
// complete: the new content waits in a temporary file beside it, which the
// commit puts in its place in one step. Where the directory takes no new
// file but the file itself may be written, the content is held until the
// commit and written over the earlier file there.

#include <memory>
#include <string>

#include "console/pending_file.h"
#include "console/run_end.h"

// The file that is to take the name `target`; `trouble` outlives it.
std::unique_ptr<PendingFile> openReplacement(const std::string& target, std::string& trouble, const SourcePlace& place);
