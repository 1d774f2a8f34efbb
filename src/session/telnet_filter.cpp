#include "session/telnet_filter.h"

namespace {

// The protocol's bytes, as RFC 854 and its options number them.
constexpr unsigned char kIac = 255;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
constexpr unsigned char kWill = 251;
constexpr unsigned char kWont = 252;
constexpr unsigned char kDont = 254;  // WILL, WONT, DO, DONT in a row
constexpr unsigned char kTerminalType = 24;
constexpr unsigned char kWindowSize = 31;
constexpr unsigned char kTypeIs = 0;
constexpr unsigned char kNamelessType[] = {kIac, kSb, kTerminalType, kTypeIs, kIac, kSe};

}  // namespace

void TelnetFilter::filter(std::string_view wire, Clock::TimePoint now, std::string& out) {
  for (const char c : wire) {
    const auto byte = static_cast<unsigned char>(c);
    switch (state_) {
      case State::Data:
        if (byte == kIac) {
          state_ = State::Iac;
        } else {
          out += c;
        }
        break;
      case State::Iac:
        command(byte, out);
        break;
      case State::Option:
        // The library raises nothing when a client refuses at once what
        // the server asked for: the refusal is noted here.
        if (verb_ == kWont) refused_[byte] = true;
        if (pace_.admit(byte, now)) {
          out += static_cast<char>(kIac);
          out += static_cast<char>(verb_);
          out += c;
        }
        state_ = State::Data;
        break;
      case State::SbOption:
        if (byte == kTerminalType || byte == kWindowSize) {
          held_.size = 0;
          held_.push(kIac);
          held_.push(kSb);
          held_.push(byte);
          option_ = byte;
          data_ = 0;
          state_ = State::Keep;
        } else {
          state_ = State::Drop;
        }
        break;
      case State::Keep:
        if (byte == kIac) {
          state_ = State::KeepIac;
        } else {
          keepData(byte);
        }
        break;
      case State::KeepIac:
        if (byte == kSe) {
          endKept(out);
        } else if (byte == kIac) {
          keepData(byte);
        } else {
          // Cut short by a command: what came of it is dropped.
          held_.size = 0;
          command(byte, out);
        }
        break;
      case State::Drop:
        if (byte == kIac) state_ = State::DropIac;
        break;
      case State::DropIac:
        if (byte == kSe) {
          // As an answer that names no type.
          if (overlongType_) out.append(reinterpret_cast<const char*>(kNamelessType), sizeof kNamelessType);
          overlongType_ = false;
          state_ = State::Data;
        } else if (byte == kIac) {
          state_ = State::Drop;
        } else {
          overlongType_ = false;
          command(byte, out);
        }
        break;
    }
  }
}

void TelnetFilter::command(unsigned char byte, std::string& out) {
  if (byte == kSb) {
    state_ = State::SbOption;
    return;
  }
  if (byte >= kWill && byte <= kDont) {
    // Held for its option, which decides whether it passes.
    verb_ = byte;
    state_ = State::Option;
    return;
  }
  out += static_cast<char>(kIac);
  out += static_cast<char>(byte);
  state_ = State::Data;
}

void TelnetFilter::keepData(unsigned char byte) {
  const std::size_t limit = option_ == kWindowSize ? kWindowSizeData : kMaxTerminalTypeData;
  if (data_ == limit) {
    // Too long to be an answer: dropped whole, up to its end. A terminal
    // type too long to keep still tells that the client answered.
    held_.size = 0;
    overlongType_ = option_ == kTerminalType;
    state_ = State::Drop;
    return;
  }
  ++data_;
  held_.push(byte);
  if (byte == kIac) held_.push(byte);
  state_ = State::Keep;
}

void TelnetFilter::endKept(std::string& out) {
  const bool whole = option_ == kWindowSize ? data_ == kWindowSizeData : data_ > 0;
  if (whole) {
    out.append(held_.bytes.data(), held_.size);
    out += static_cast<char>(kIac);
    out += static_cast<char>(kSe);
  }
  held_.size = 0;
  state_ = State::Data;
}
