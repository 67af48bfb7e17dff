#pragma once

// A program started by a test: its standard output and standard error gathered from one pipe,
// waited for with generous time-outs, killed when the object goes away.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// A loopback port that was free a moment ago (for a program that takes its port from a
// setting).
int freeLoopbackPort();

class ChildProcess {
 public:
  // Starts `binary` with `args` and exactly the variables of `env` (plus ASAN_OPTIONS without
  // leak checks), in `workDir` when it is not empty.
  ChildProcess(const std::string& binary, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, const std::string& workDir = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads output until it contains `text`; false when the program ended or the time ran out
  // first.
  bool waitForOutput(std::string_view text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Reads output until the program ends and returns its exit status; -1 when it was killed
  // by a signal or did not end in time (it is killed then).
  int waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // SIGTERM, then the exit status as above.
  int terminate();
  // Sends `sig` to the program while it runs.
  void signal(int sig);
  const std::string& output() const { return output_; }

 private:
  // Reads what is available within `wait`; false at end of output.
  bool readSome(std::chrono::milliseconds wait);

  pid_t pid_ = -1;
  int outFd_ = -1;
  bool outputEnded_ = false;
  bool reaped_ = false;
  int status_ = -1;
  std::string output_;
};

}  // namespace support
