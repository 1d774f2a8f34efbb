#pragma once
// The least a telnet client does to be served, for the benchmarks that hold
// thousands of connections in one process or time a connection to its
// first frame: no library, a few bytes of state. It takes what the server
// offers (ECHO, SGA, BINARY), speaks BINARY, tells its terminal type and
// window size when asked and refuses everything else, each option answered
// once; the data comes out with the commands taken out.

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace bench {

class RawTelnet {
 public:
  RawTelnet(std::string terminalType, int cols, int rows)
      : terminalType_(std::move(terminalType)), cols_(cols), rows_(rows) {}

  // Takes bytes from the wire: their data appended to `data`, the answers
  // owed to `reply`.
  void received(std::string_view wire, std::string& data, std::string& reply) {
    for (const char c : wire) {
      const auto byte = static_cast<std::uint8_t>(c);
      switch (state_) {
        case State::Data:
          if (byte == kIac) {
            state_ = State::Command;
          } else {
            data += c;
          }
          break;
        case State::Command:
          if (byte == kIac) {
            data += c;
            state_ = State::Data;
          } else if (byte >= kWill && byte <= kDont) {
            command_ = byte;
            state_ = State::Option;
          } else if (byte == kSb) {
            sub_.clear();
            state_ = State::Sub;
          } else {
            state_ = State::Data;  // NOP, GA and the like
          }
          break;
        case State::Option:
          negotiate(command_, byte, reply);
          state_ = State::Data;
          break;
        case State::Sub:
          if (byte == kIac) {
            state_ = State::SubIac;
          } else if (sub_.size() < 64) {
            sub_ += c;
          }
          break;
        case State::SubIac:
          if (byte == kSe) {
            subnegotiation(reply);
            state_ = State::Data;
          } else {
            if (sub_.size() < 64) sub_ += c;  // IAC IAC inside
            state_ = State::Sub;
          }
          break;
      }
    }
  }

 private:
  static constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
  static constexpr std::uint8_t kBinary = 0, kEcho = 1, kSga = 3, kTtype = 24, kNaws = 31;
  enum class State : std::uint8_t { Data, Command, Option, Sub, SubIac };

  static void command(std::string& out, std::uint8_t verb, std::uint8_t option) {
    out += static_cast<char>(kIac);
    out += static_cast<char>(verb);
    out += static_cast<char>(option);
  }

  void negotiate(std::uint8_t verb, std::uint8_t option, std::string& reply) {
    if (verb == kWill && !answeredWill_[option]) {
      answeredWill_[option] = true;
      const bool taken = option == kBinary || option == kEcho || option == kSga;
      command(reply, taken ? kDo : kDont, option);
    } else if (verb == kDo && !answeredDo_[option]) {
      answeredDo_[option] = true;
      const bool taken = option == kBinary || option == kTtype || option == kNaws;
      command(reply, taken ? kWill : kWont, option);
      if (option == kNaws) {
        reply += static_cast<char>(kIac);
        reply += static_cast<char>(kSb);
        reply += static_cast<char>(kNaws);
        for (const int value : {cols_, rows_}) {
          for (const int part : {value >> 8, value & 0xFF}) {
            reply += static_cast<char>(part);
            if (part == kIac) reply += static_cast<char>(kIac);
          }
        }
        reply += static_cast<char>(kIac);
        reply += static_cast<char>(kSe);
      }
    }
  }

  void subnegotiation(std::string& reply) {
    // TTYPE SEND: the one name this client has.
    if (sub_.size() == 2 && static_cast<std::uint8_t>(sub_[0]) == kTtype && sub_[1] == 1) {
      reply += static_cast<char>(kIac);
      reply += static_cast<char>(kSb);
      reply += static_cast<char>(kTtype);
      reply += '\0';
      reply += terminalType_;
      reply += static_cast<char>(kIac);
      reply += static_cast<char>(kSe);
    }
  }

  std::string terminalType_;
  int cols_, rows_;
  State state_ = State::Data;
  std::uint8_t command_ = 0;
  std::string sub_;
  std::bitset<256> answeredWill_, answeredDo_;
};

}  // namespace bench
