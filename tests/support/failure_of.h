#pragma once
// The failure number an action raised, for GoogleTest tests (kept out of the
// fake terminal, which the fuzz targets link without GoogleTest).

#include <gtest/gtest.h>

#include <functional>

#include "console/run_end.h"

// The failure number `action` raised (-1 for none); a raised failure must
// name the place it came from.
inline int failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const RunFailure& failure) {
    EXPECT_NE(failure.location, 0);
    return failure.failureNumber;
  }
  return -1;
}
