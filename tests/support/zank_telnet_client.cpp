// One applicant over telnet, for the load test and the benchmark:
//   zank_telnet_client --port P --session N [--mode full|break|drop|hostile]
//                      [--ttype TYPE] [--size COLSxROWS] [--utf8] [--door]
//                      [--hold FILE] [--host ADDR] [--forge-proxy] [--expect-refused]
// With --door the program is a board's door: the board's login first. With
// --hold the applicant, once connected, says and reads nothing while FILE
// stands (a minute at most), as one who steps away at the start. --host
// connects to a test network's IPv4 address rather than loopback.
// --forge-proxy sends a PROXY header of its own first, naming 203.0.113.9;
// with --expect-refused the session goes as planned when the server closes
// the connection without a byte.
// Exit status 0 when the session went as its mode plans, 1 when not (the
// reason and the screen on standard error), 2 for a wrong command line.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/application_script.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: zank_telnet_client --port P --session N [--mode full|break|drop|hostile] [--ttype TYPE] "
               "[--size COLSxROWS] [--utf8] [--door] [--hold FILE] [--host ADDR] [--forge-proxy] [--expect-refused]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0, session = -1;
  net::SessionMode mode = net::SessionMode::Full;
  net::Reach reach = net::Reach::Direct;
  net::ClientOptions options;
  std::string hold, host = "127.0.0.1";
  bool forgeProxy = false, expectRefused = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--port" && hasValue) {
      port = std::atoi(argv[++i]);
    } else if (arg == "--session" && hasValue) {
      session = std::atoi(argv[++i]);
    } else if (arg == "--mode" && hasValue) {
      if (!net::parseMode(argv[++i], mode)) return usage();
    } else if (arg == "--ttype" && hasValue) {
      options.terminalType = argv[++i];
    } else if (arg == "--size" && hasValue) {
      if (std::sscanf(argv[++i], "%dx%d", &options.cols, &options.rows) != 2) return usage();
    } else if (arg == "--utf8") {
      options.glyphs = VtScreen::Glyphs::Utf8;
    } else if (arg == "--door") {
      reach = net::Reach::Door;
    } else if (arg == "--hold" && hasValue) {
      hold = argv[++i];
    } else if (arg == "--host" && hasValue) {
      host = argv[++i];
    } else if (arg == "--forge-proxy") {
      forgeProxy = true;
    } else if (arg == "--expect-refused") {
      expectRefused = true;
    } else {
      return usage();
    }
  }
  if (port <= 0 || port > 65535 || session < 0) return usage();

  net::TelnetClient client(options);
  if (!client.connect(host, port)) {
    std::fprintf(stderr, "session %d: cannot connect to %s:%d\n", session, host.c_str(), port);
    return 1;
  }
  if (forgeProxy) client.sendRaw("PROXY TCP4 203.0.113.9 198.51.100.1 40000 2323\r\n");
  if (expectRefused) {
    if (client.waitClosed(std::chrono::seconds(20)) && client.bytesReceived() == 0) return 0;
    std::fprintf(stderr, "session %d: %s\n", session,
                 client.closed() ? "closed, but after the server's bytes" : "not closed within 20 s");
    return 1;
  }
  for (int waited = 0; !hold.empty() && access(hold.c_str(), F_OK) == 0 && waited < 1200; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string failure = net::runSession(client, session, mode, reach);
  if (!failure.empty()) {
    std::fprintf(stderr, "session %d (%s): %s\n", session, net::modeName(mode), failure.c_str());
    return 1;
  }
  return 0;
}
