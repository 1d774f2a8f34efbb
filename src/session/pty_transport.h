#pragma once
// A terminal device: raw mode through termios, its size from the kernel,
// job control by its foreground process group.

#include <termios.h>

#include <memory>
#include <string>

#include "session/transport.h"

class PtyTransport : public Transport {
 public:
  // Null, with `error` set, when the descriptors are not a terminal; then
  // nothing has been touched.
  static std::unique_ptr<PtyTransport> open(int inFd, int outFd, std::string& error);

  int inFd() const override { return in_; }
  int outFd() const override { return out_; }
  bool inForeground() const override;
  bool takeOver() override;
  void handBack() override;
  std::optional<WindowSize> size() const override;
  bool jobControl() const override { return true; }
  void received(std::string_view wire, TransportInput& into) override { into.keys.append(wire); }
  std::string encode(std::string_view bytes) override { return std::string(bytes); }

 private:
  PtyTransport(int inFd, int outFd, const termios& saved);

  int in_;
  int out_;
  termios saved_;
  termios raw_;
};
