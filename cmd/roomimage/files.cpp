/*
 * Reads whole inputs and writes whole outputs for the commands, in binary mode so that image bytes
 * pass unchanged. Open, read and write failures come back as errors naming the path and the
 * system's reason.
 */
#include "cmd/roomimage/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace roomimage {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Reads errno, so call it straight after the failing call, before another library call can change
// it.
std::string failure(std::string_view what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

}  // namespace

platform::Result<std::string> readInput(const std::string& path) {
  // Stays empty for "-", so standard input is not closed on return.
  std::unique_ptr<std::FILE, FileCloser> owned;
  std::FILE* f = stdin;
  if (path != "-") {
    owned.reset(std::fopen(path.c_str(), "rb"));
    if (!owned) return platform::fail(failure("cannot open", path));
    f = owned.get();
  }
  std::string content;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) content.append(buf, n);
  // fread returns 0 both at the end and on an error; ferror tells them apart.
  if (std::ferror(f)) return platform::fail(failure("cannot read", path));
  return content;
}

platform::Status writeOutput(const std::string& path, std::string_view bytes) {
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
  if (!f) return platform::fail(failure("cannot create", path));
  if (std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size() ||
      std::fflush(f.get()) != 0)
    return platform::fail(failure("cannot write", path));
  return {};
}

void print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace roomimage
