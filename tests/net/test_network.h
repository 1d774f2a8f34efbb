#pragma once
// A small network of a test's own: network namespaces, one per host, each
// with its veth on a bridge in a namespace of its own, so nothing of it is
// seen outside them. Names carry the test process's id, so tests run side by
// side each have theirs; everything the hosts run is ended, and the
// namespaces removed, when the network goes.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace net {

// The status of `argv` run to its end (128 plus a signal that ended it),
// its output and errors into `output` where given.
int runCommand(const std::vector<std::string>& argv, std::string* output = nullptr);

// Polls `ready` every 50 ms until it holds or `patience` is over.
bool waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds patience);

class TestNetwork {
 public:
  struct Host {
    std::string name;     // its role in the test: "lb", "b1", "c3", ...
    std::string address;  // IPv4, in the network's /24
  };
  explicit TestNetwork(const std::vector<Host>& hosts);
  ~TestNetwork();
  TestNetwork(const TestNetwork&) = delete;
  TestNetwork& operator=(const TestNetwork&) = delete;

  // Empty once every host is up; else why the machine could not make it.
  const std::string& trouble() const { return trouble_; }
  // The namespace of the host named `name`.
  std::string space(const std::string& name) const;
  // `argv` started in host `name`'s namespace, its output and errors into
  // the file `errors`: its process id, or -1.
  pid_t start(const std::string& name, const std::vector<std::string>& argv, const std::string& errors = "/dev/null") const;
  // Sends `signal` to every process in host `name`: the host stops.
  void signalHost(const std::string& name, int signal) const;

 private:
  bool make(const std::vector<std::string>& argv);

  std::string tag_;
  std::vector<std::string> spaces_;  // the switch's first
  std::vector<Host> hosts_;
  std::string trouble_;
};

}  // namespace net
