#pragma once
// What of a telnet client's bytes may reach the protocol library. A client
// may open a subnegotiation of any option, asked for or not, and the library
// acts on several on its own before any bound of ours applies: a
// compression start makes it inflate whatever follows, and it parses MSSP,
// ZMP and environment lists in buffers of its own. So only the
// subnegotiations the server asks for pass, terminal type and window size,
// each whole, short and only once its end has come; every other one is
// dropped up to its end. A negotiation passes at the pace NegotiationPace
// allows for its option. Other commands and data pass as they came.
//
// A subnegotiation ends where the library's own reading ends it: at IAC SE,
// or at IAC and any command but IAC, which then counts as that command. One
// that never ends takes everything after it: none of it is data.
//
// Pure and incremental: the state is kept across reads, so however the
// bytes are cut the output is the same for the same times. The output is
// the input with bytes taken out, never more, and at most kMaxHeld bytes
// wait for a later read.

#include <array>
#include <bitset>
#include <cstddef>
#include <string>
#include <string_view>

#include "session/negotiation_pace.h"
#include "terminal/clock.h"
#include "terminal/terminal_table.h"

class TelnetFilter {
 public:
  // A subnegotiation's data, IAC IAC counted once: the terminal type's
  // command byte and name, or the window size's four bytes. A longer
  // terminal type than the program keeps is passed on as one that names no
  // type, so the start need not wait for an answer that came.
  static constexpr std::size_t kMaxTerminalTypeData = 1 + kMaxTerminalType;
  static constexpr std::size_t kWindowSizeData = 4;
  // IAC SB, the option, the data with every byte doubled, a pending IAC.
  static constexpr std::size_t kMaxHeld = 3 + 2 * kMaxTerminalTypeData + 1;

  // Appends to `out` what of `wire`, come at `now`, may go on to the
  // library.
  void filter(std::string_view wire, Clock::TimePoint now, std::string& out);
  // Whether the client has said WONT `option`: a refusal, or taking back
  // what it agreed to.
  bool refused(unsigned char option) const { return refused_[option]; }
  // How many bytes wait for a later read to be decided.
  std::size_t held() const { return held_.size + (pendingIac() ? 1 : 0) + (state_ == State::Option ? 2 : 0); }

 private:
  enum class State {
    Data,
    Iac,         // after IAC
    Option,      // after IAC WILL, WONT, DO or DONT: the option byte,
                 // which decides whether the three pass
    SbOption,    // after IAC SB: the option byte
    Keep,        // inside a subnegotiation that may pass
    KeepIac,     // after IAC inside it
    Drop,        // inside a subnegotiation dropped whole
    DropIac,     // after IAC inside it
  };
  bool pendingIac() const { return state_ == State::Iac || state_ == State::KeepIac; }
  void command(unsigned char byte, std::string& out);
  void keepData(unsigned char byte);
  void endKept(std::string& out);

  struct Held {
    std::array<char, kMaxHeld> bytes{};
    std::size_t size = 0;
    void push(unsigned char byte) { bytes[size++] = static_cast<char>(byte); }
  };

  State state_ = State::Data;
  unsigned char verb_ = 0;   // the command before an option byte
  std::bitset<256> refused_;
  NegotiationPace pace_;
  Held held_;                // the kept subnegotiation so far, as it came
  unsigned char option_ = 0; // the kept subnegotiation's option
  std::size_t data_ = 0;     // its data bytes so far
  bool overlongType_ = false; // the dropped one is a terminal type too long to keep
};
