#pragma once
// A terminal device: raw mode through termios, its size from the kernel,
// job control by its foreground process group. Bytes pass as they are, but
// for those typed before a take-over: they went through the settings found
// then, where an Enter may have become a line feed.

#include <termios.h>

#include <cstddef>
#include <memory>
#include <string>

#include "session/transport.h"

class PtyTransport : public Transport {
 public:
  // Null, with `error` set, when the descriptors are not a terminal; then
  // nothing has been touched. The descriptors stay the caller's. Without
  // `jobControl` (a door on a board's terminal, where no shell would
  // continue it) Ctrl+Z is a key and the stop signals are ignored.
  static std::unique_ptr<PtyTransport> open(int inFd, int outFd, std::string& error, bool jobControl = true);

  bool inForeground() const override;
  bool takeOver() override;
  void handBack() override;
  std::optional<WindowSize> size() const override;
  bool jobControl() const override { return jobControl_; }
  TransportInput received(std::string_view wire) override;
  void encode(std::string_view bytes, std::string& wire) override { wire.append(bytes); }

 private:
  PtyTransport(int inFd, int outFd, const termios& saved, bool jobControl);

  int in_;
  int out_;
  termios saved_;
  termios raw_;
  bool jobControl_;
  // Of the bytes still to be read, how many came before the take-over and
  // had each Enter made a line feed.
  std::size_t cookedLeft_ = 0;
};
