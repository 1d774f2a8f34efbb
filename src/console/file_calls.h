#pragma once
// The system calls an output file makes, each retried where a signal cuts it
// short, and what their refusals mean as failures.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "console/run_end.h"

// The failure number for an operating system's refusal (an errno value).
Failure fileFailureForErrno(int error);

// Raises the failure for the refusal `error` of `path`; `trouble` is given
// what the system said, with the path ("/srv/inbox: No such file or directory").
[[noreturn]] void failOfFile(std::string& trouble, int error, const std::string& path, const SourcePlace& place);
// Raises `failure` of a write to `path` that was cut short, in the words
// errno has after it.
[[noreturn]] void failOfWrite(std::string& trouble, Failure failure, const std::string& path, const SourcePlace& place);

// The directory part of `path`: "." where it has none.
std::string directoryOf(const std::string& path);

int openRetrying(const char* path, int flags, mode_t mode = 0);
// Failure::None when every byte was taken.
Failure writeAll(int fd, std::string_view bytes);
// Flushes the file to the disk: 0, or the errno.
int syncFile(int fd);
// Returns 0 or the errno of the failed close.
int closeOnce(int fd);
// Flushes the directory, so a new name in it reaches the disk. The file
// already has its name then, so a refusal is not a failure of the file.
void syncDirectory(const std::string& directory);
