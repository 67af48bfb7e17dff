/*
 * Runs a program through fork and execve with both of its output streams on one pipe, and gathers
 * what it writes. Both waiting methods read through readSome, which appends to output_ and notes
 * the end of output. Once reaped_ is set, pid_ is neither signalled nor waited for again, since
 * the system may have given that number to another process.
 */
#include "support/child_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace support {

int freeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, so bind picks a free one and getsockname reads it back into the same
  // structure.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    std::abort();
  close(fd);
  return ntohs(a.sin_port);
}

ChildProcess::ChildProcess(const std::string& binary, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env,
                           const std::string& workDir) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  std::vector<std::string> argText{binary};
  argText.insert(argText.end(), args.begin(), args.end());
  std::vector<std::string> envText;
  for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
  envText.push_back("ASAN_OPTIONS=detect_leaks=0");
  // Pointers are taken only after argText and envText are complete: a growing vector moves its
  // strings, and a short string carries its characters with it.
  std::vector<char*> argv, envp;
  for (auto& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) std::abort();
  if (pid_ == 0) {
    dup2(fds[1], STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    // _exit skips the exit handlers and stdio buffers that the child copied from the test process.
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(127);
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // While the parent held a write end, read would never report end of output.
  close(fds[1]);
  outFd_ = fds[0];
}

ChildProcess::~ChildProcess() {
  if (!reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close(outFd_);
}

bool ChildProcess::readSome(std::chrono::milliseconds wait) {
  if (outputEnded_) return false;
  pollfd p{outFd_, POLLIN, 0};
  // A quiet interval or a failed poll also returns true, so callers must watch their own deadline.
  if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return true;
  char buf[4096];
  ssize_t n = read(outFd_, buf, sizeof buf);
  if (n <= 0) {
    outputEnded_ = true;
    return false;
  }
  output_.append(buf, static_cast<std::size_t>(n));
  return true;
}

bool ChildProcess::waitForOutput(std::string_view text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (output_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!readSome(std::chrono::milliseconds(100))) return output_.find(text) != std::string::npos;
  }
  return true;
}

int ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
  if (reaped_) return status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The pipe is drained before the exit is awaited, because a child blocked on a full pipe would
  // never finish.
  while (!outputEnded_ && std::chrono::steady_clock::now() < deadline)
    readSome(std::chrono::milliseconds(100));
  int st = 0;
  for (;;) {
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &st, 0);
      reaped_ = true;
      return status_ = -1;
    }
    usleep(20000);
  }
  reaped_ = true;
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return status_;
}

void ChildProcess::signal(int sig) {
  if (!reaped_) kill(pid_, sig);
}

int ChildProcess::terminate() {
  if (!reaped_) kill(pid_, SIGTERM);
  return waitForExit();
}

}  // namespace support
