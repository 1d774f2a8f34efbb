// One applicant's whole application as the web page's test types it, from
// the same script and expectations the telnet tests hold the program to:
//   web_application_plan SESSION
// prints JSON: {"fileName", "expectedFile" (base64 of the file's bytes),
// "steps": [{"wait": {"text", "row", "col"}, then "keys": [key names] or
// "type": UTF-8 text}]}. A step waits for its text, 1-based row and column
// (0: anywhere), then presses the keys or types the text.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/application_script.h"
#include "support/role_expectations.h"

namespace {

constexpr const char* kKeyPrompt = "hIt·eNTeR·oR·dIe";
constexpr int kAnswerCol = 31;

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string base64(const std::string& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[(value >> 18) & 63];
    out += kDigits[(value >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(value >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[value & 63] : '=';
  }
  return out;
}

// The browser's name of the key the telnet script sends as these bytes.
std::string keyName(const std::string& bytes, const std::string& enter) {
  if (bytes == "\x1b[C") return "ArrowRight";
  if (bytes == "\x1b[B") return "ArrowDown";
  if (bytes == enter) return "Enter";
  std::fprintf(stderr, "no key name for the script's bytes\n");
  std::exit(1);
}

struct PlanStep {
  net::ScreenText wait;
  std::vector<std::string> keys;
  std::string type;
};

std::string stepJson(const PlanStep& step) {
  std::string out = "{\"wait\":{\"text\":" + quoted(step.wait.text) + ",\"row\":" + std::to_string(step.wait.row) +
                    ",\"col\":" + std::to_string(step.wait.col) + "},";
  if (!step.keys.empty()) {
    out += "\"keys\":[";
    for (std::size_t i = 0; i < step.keys.size(); ++i) out += (i == 0 ? "" : ",") + quoted(step.keys[i]);
    return out + "]}";
  }
  return out + "\"type\":" + quoted(step.type) + "}";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: web_application_plan SESSION\n");
    return 2;
  }
  const int session = std::atoi(argv[1]);
  const net::Application application = net::applicationFor(session);
  const RoleExpectation& role = roleExpectations().at(static_cast<std::size_t>(application.role));
  const std::string enter = net::enterFor(session);

  std::vector<PlanStep> steps;
  for (const net::Step& step : net::stepsToForm(application, enter)) {
    steps.push_back({step.waitFor, {keyName(step.send, enter)}, {}});
  }
  for (std::size_t i = 0; i < application.answers.size(); ++i) {
    const int row = role.firstRow + static_cast<int>(i);
    steps.push_back({{std::string(role.rows[i].label), row, 0, -1}, {}, application.answers[i]});
    steps.push_back({{application.answers[i], row, kAnswerCol, -1}, {"Enter"}, {}});
  }
  if (role.promptRow > 0) steps.push_back({{kKeyPrompt, role.promptRow, kAnswerCol, -1}, {"Enter"}, {}});
  steps.push_back({{"now upload " + std::string(role.shownFileName), 4, 26, -1}, {"Enter"}, {}});

  std::string out = "{\"fileName\":" + quoted(net::fileNameOf(application.role)) +
                    ",\"expectedFile\":" + quoted(base64(net::expectedFile(application))) + ",\"steps\":[";
  for (std::size_t i = 0; i < steps.size(); ++i) out += std::string(i == 0 ? "\n" : ",\n") + stepJson(steps[i]);
  std::printf("%s]}\n", out.c_str());
  return 0;
}
