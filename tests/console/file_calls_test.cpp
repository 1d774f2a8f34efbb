/*
 * Checks how system error numbers from file calls turn into the failure numbers a run reports.
 */
#include "console/file_calls.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace {

TEST(FileFailureForErrno, MapsOntoTheFailureNumbers) {
  // Several errors share a number, such as ENOSPC, EDQUOT and EFBIG with 61, so a failure number
  // does not identify its errno.
  const std::vector<std::pair<int, int>> table = {
      {ENOSPC, 61}, {EDQUOT, 61},  {EROFS, 70},  {EACCES, 75}, {EPERM, 75}, {EISDIR, 75},
      {ENOENT, 76}, {ENOTDIR, 76}, {EMFILE, 67}, {ENFILE, 67}, {EIO, 57},   {ENAMETOOLONG, 64},
      {EFBIG, 61},  {EBUSY, 51},   {EINVAL, 51}, {ELOOP, 51},  {EXDEV, 51},
  };
  for (const auto& [error, failure] : table) {
    EXPECT_EQ(static_cast<int>(fileFailureForErrno(error)), failure) << std::strerror(error);
  }
}

}  // namespace
