/*
 * Reads and writes the JSON files behind the development stores. Reads go either through a
 * process-wide cache or afresh from disk. A write creates the directories, judges the file already
 * there once per process, fills a temporary file, and renames it over the target. The cache, the
 * set of judged paths and the count of running changes are process-wide state, each under its own
 * mutex, while an atomic counter keeps temporary names apart. Leftover temporaries are found again
 * by the mark in their names.
 */
#include "internal/repository/mock/data_files.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>

#include "internal/metrics/store_metrics.h"
#include "internal/platform/clock.h"
#include "internal/platform/log.h"

namespace mock {

namespace {

// Raw bytes by path exactly as resolved; entries are added once and never removed.
std::shared_mutex jsonCacheMu;
std::unordered_map<std::string, std::shared_ptr<const std::string>> jsonCache;

// Paths whose existing file was already judged before a write in this process.
std::mutex checkedMu;
// Paths are compared as text, so a path marked as checked must be spelled exactly as the later
// write spells it.
std::unordered_set<std::string> checkedPaths;

// Together with the process id this gives concurrent writes of one path different temporary names.
std::atomic<std::uint64_t> tempCounter{0};

// The file-system error text: "<op> <path>: <reason>", the reason in lower case.
std::string sysError(std::string_view op, const std::string& path, int err) {
  std::string reason = std::strerror(err);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] += 'a' - 'A';
  return std::string(op) + " " + path + ": " + reason;
}

std::string join(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  // Normalising makes "./data" and "data" give the same path text, which matters because the cache
  // and the set of checked paths use that text as key.
  return (std::filesystem::path(dir) / name).lexically_normal().string();
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Reads the whole file; the error is the file-system error text.
platform::Result<std::string> readWhole(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    platform::Error e(sysError("open", path, err));
    // Only a missing file gets this identity; keepUndecodableAside relies on it to tell "nothing
    // there yet" from a file that cannot be read.
    if (err == ENOENT) e = ErrNoDataFile.withText(e.message());
    return std::unexpected(e);
  }
  std::string out;
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before close, which may overwrite errno.
      int err = errno;
      ::close(fd);
      return platform::fail(sysError("read", path, err));
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// Creates `dir` and its missing ancestors with mode 0755.
platform::Status makeDirs(const std::filesystem::path& dir) {
  std::filesystem::path prefix;
  // For "a/b/c" this makes "a", "a/b" and "a/b/c" in turn; an empty path makes nothing.
  for (const auto& part : dir) {
    prefix /= part;
    if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
      return platform::fail(sysError("mkdir", prefix.string(), errno));
  }
  return {};
}

// Before the first write of `path` in this process: keeps an existing file that does not
// decode aside under a name of its own.
platform::Status keepUndecodableAside(const std::string& path, const DecodeCheck& check) {
  {
    std::lock_guard lock(checkedMu);
    // The lock covers only the look-up, not the reading and decoding below, so writers of other
    // paths need not wait for them.
    if (checkedPaths.contains(path)) return {};
  }
  auto old = readWhole(path);
  if (old) {
    if (auto st = check(*old); !st) {
      std::string aside = path + ".corrupt-" + platform::formatCompactStamp(platform::Time::now());
      // A second file set aside within the same stamp gets "-1" at its end, then "-2", because
      // rename would silently replace an earlier one.
      for (int n = 1; exists(aside); ++n)
        aside = path + ".corrupt-" + platform::formatCompactStamp(platform::Time::now()) + "-" +
                std::to_string(n);
      if (::rename(path.c_str(), aside.c_str()) != 0)
        return platform::fail(sysError("rename", path, errno));
      platform::logWarning("mock: data file " + path + " does not decode (" + st.error().message() +
                           "); kept aside as " + aside);
    }
  } else if (!old.error().is(ErrNoDataFile)) {
    // A file that exists but cannot be read stops the write, since it would otherwise be replaced
    // without having been judged.
    return std::unexpected(old.error());
  }
  std::lock_guard lock(checkedMu);
  // Reached only when the old file was absent, decoded, or was moved aside; after a failure the
  // path stays unmarked and the next write judges it again.
  checkedPaths.insert(path);
  return {};
}

// 0, or the errno of the failed write.
int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write may take fewer bytes than offered: if 4 of 10 are taken, the next round offers the
    // remaining 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Part of each temporary name made here, and what removeLeftoverTemps searches for; the two must
// stay in step.
constexpr std::string_view kTempMark = ".tmp-";

// Flushes the directory holding `path`, so that a rename in it survives a crash.
platform::Status syncDirectory(const std::string& path) {
  std::string dir = std::filesystem::path(path).parent_path().string();
  // A bare file name has no parent path, and its directory is then the working directory.
  if (dir.empty()) dir = ".";
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return platform::fail(sysError("open", dir, errno));
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) return platform::fail(sysError("sync", dir, err));
  return {};
}

std::mutex inFlightMu;
std::condition_variable inFlightDone;
std::int64_t inFlight = 0;

}  // namespace

// A friend of DataFileText, which lets it construct one and flush it while the bodies that fill
// the text can only append and spill.
struct DataFileAccess {
  // Writes what `body` gives to a fresh temporary file beside `path` and renames it over
  // `path`.
  static platform::Status replaceFile(const std::string& path, const WriteBody& body) {
    const std::string temp = path + std::string(kTempMark) + std::to_string(::getpid()) + "-" +
                             std::to_string(++tempCounter);
    // O_EXCL makes the open fail on an existing name instead of writing into another file.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return platform::fail(sysError("open", temp, errno));
    DataFileText out(fd, temp);
    // Cleans up after a failed step. The error passed in was built before the call, so close and
    // unlink cannot disturb its errno.
    auto abandon = [&](platform::Status st) -> platform::Status {
      if (fd >= 0) ::close(fd);
      ::unlink(temp.c_str());
      return st;
    };
    // The mode given to open is reduced by the umask: under 077 the file would be 0600. This sets
    // 0644 regardless.
    if (::fchmod(fd, 0644) != 0) return abandon(platform::fail(sysError("chmod", temp, errno)));
    if (auto st = body(out); !st) return abandon(st);
    // Spilling hands over text only from 1 MiB upwards, so the rest, or the whole of a small file,
    // is still in the buffer here.
    if (auto st = out.flush(); !st) return abandon(st);
    // The content must reach the disk before the rename, or a crash could leave the final name on
    // an incomplete file.
    if (::fsync(fd) != 0) return abandon(platform::fail(sysError("sync", temp, errno)));
    int closed = ::close(fd);
    // Tells abandon that the descriptor is gone; closing it again could hit a descriptor that
    // another thread has just been given.
    fd = -1;
    if (closed != 0) return abandon(platform::fail(sysError("close", temp, errno)));
    if (::rename(temp.c_str(), path.c_str()) != 0)
      return abandon(platform::fail(sysError("rename", temp, errno)));
    return syncDirectory(path);
  }
};

platform::Status DataFileText::flush() {
  // On failure the buffer keeps its text although part of it may already be in the file, so the
  // flush cannot simply be repeated; replaceFile drops the temporary file instead.
  if (int err = writeAll(fd_, buf_); err != 0) return platform::fail(sysError("write", path_, err));
  buf_.clear();
  return {};
}

namespace {}  // namespace

std::string mockDataPath(std::string_view dataDir, std::string_view name) {
  const std::string candidates[] = {
      join(dataDir, name),
      join("pkg/mocks", name),
      join("backend/pkg/mocks", name),
  };
  for (const auto& c : candidates)
    if (exists(c)) return c;
  return candidates[1];
}

std::string dataWritePath(std::string_view dataDir, std::string_view name) {
  return join(dataDir.empty() ? std::string_view("data") : dataDir, name);
}

platform::Result<std::shared_ptr<const std::string>> readDataFile(const std::string& path) {
  {
    std::shared_lock lock(jsonCacheMu);
    if (auto it = jsonCache.find(path); it != jsonCache.end()) return it->second;
  }
  // The disk is read with no lock held, so cached paths stay available meanwhile; two threads may
  // read the same new file at once.
  auto bytes = readWhole(path);
  if (!bytes) return std::unexpected(bytes.error().wrap("mock: read data file"));
  auto shared = std::make_shared<const std::string>(std::move(*bytes));
  std::unique_lock lock(jsonCacheMu);
  // A concurrent first read may have won; every caller then sees the same bytes.
  auto [it, inserted] = jsonCache.emplace(path, std::move(shared));
  return it->second;
}

platform::Result<std::string> readDataFileOnce(const std::string& path) {
  auto bytes = readWhole(path);
  if (!bytes) return std::unexpected(bytes.error().wrap("mock: read data file"));
  return bytes;
}

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The length of the JSON value at the start of `text` as far as strings and nesting tell (its
// own syntax is checked when it is decoded), or 0 when it does not end.
std::size_t valueLength(std::string_view text) {
  // For {"a":[1,2]},3 the depth runs 1, 2, 1, 0 and the result is 11; the comma inside the list is
  // passed over because the depth there is 2.
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Skips the escaped character, so that an escaped quote does not end the string.
        ++i;
      } else if (c == '"') {
        inString = false;
        if (depth == 0) return i + 1;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      // This bracket closes the surrounding list: "7]" gives 1, and a bare "]" gives 0, which is
      // how the caller refuses a comma with no element after it.
      if (depth == 0) return i;
      --depth;
    } else if (c == ',' && depth == 0) {
      return i;
    }
    if (depth == 0 && (c == '}' || c == ']')) return i + 1;
  }
  // A bare number or word may run to the end of the text; the caller then misses the closing
  // bracket and refuses the list.
  return depth == 0 && !inString ? text.size() : 0;
}

}  // namespace

platform::Status readJSONListOnce(const std::string& path,
                                  const std::function<platform::Status(std::string_view)>& each) {
  auto bytes = readDataFileOnce(path);
  if (!bytes) return std::unexpected(bytes.error());
  // The elements passed to the callback are views into these bytes, so it must copy whatever it
  // wants to keep after this function returns.
  std::string_view text(*bytes);
  auto skipSpace = [&] {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  };
  auto malformed = [] {
    return platform::json::ErrDecode.withText("json: a data file must hold one list");
  };
  skipSpace();
  // Only the four letters are matched here; "nullx" leaves "x" over and fails the final test for
  // remaining text.
  if (text.starts_with("null")) {
    text.remove_prefix(4);
  } else {
    if (!text.starts_with('[')) return std::unexpected(malformed());
    text.remove_prefix(1);
    skipSpace();
    bool first = true;
    // Text that ends early cannot loop forever: "[" yields a length of 0, and "[1" finds no comma
    // on the second round.
    while (!text.starts_with(']')) {
      if (!first) {
        if (!text.starts_with(',')) return std::unexpected(malformed());
        text.remove_prefix(1);
        skipSpace();
      }
      first = false;
      const std::size_t n = valueLength(text);
      if (n == 0) return std::unexpected(malformed());
      // Elements are handed over before the rest of the text has been looked at, so a caller may
      // have received some when the list turns out malformed.
      if (auto st = each(text.substr(0, n)); !st) return st;
      text.remove_prefix(n);
      skipSpace();
    }
    text.remove_prefix(1);
  }
  skipSpace();
  if (!text.empty()) return std::unexpected(malformed());
  return {};
}

platform::Status writeDataFile(const std::string& path, const WriteBody& body,
                               const DecodeCheck& check) {
  const auto started = std::chrono::steady_clock::now();
  auto st = makeDirs(std::filesystem::path(path).parent_path());
  // Each step runs only if the one before succeeded, so the old file is judged and, if need be,
  // moved aside before the replacement starts.
  if (st) st = keepUndecodableAside(path, check);
  if (st) st = DataFileAccess::replaceFile(path, body);
  // Failures are counted and timed too, and the time includes creating directories and judging the
  // old file.
  metrics::dataFileWrite(std::filesystem::path(path).filename().string(), st.has_value(),
                         std::chrono::steady_clock::now() - started);
  if (!st) return std::unexpected(st.error().wrap("mock: write data file"));
  return {};
}

platform::Status writeDataFile(const std::string& path, std::string_view bytes,
                               const DecodeCheck& check) {
  return writeDataFile(
      path,
      [&](DataFileText& out) -> platform::Status {
        out.text().append(bytes);
        return {};
      },
      check);
}

void returnFreeMemory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

void markDataFileChecked(const std::string& path) {
  std::lock_guard lock(checkedMu);
  checkedPaths.insert(path);
}

platform::Status checkWritable(const std::string& dir) {
  if (auto st = makeDirs(dir); !st) return st;
  // Carries the temporary mark, so a probe left by a crash is cleared at the next start like an
  // interrupted write.
  const std::string temp = join(dir, "ready-probe") + std::string(kTempMark) +
                           std::to_string(::getpid()) + "-" + std::to_string(++tempCounter);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return platform::fail(sysError("open", temp, errno));
  // The result is kept until the file is closed and removed, so a failed write leaves no probe
  // behind.
  int err = writeAll(fd, "ready\n");
  ::close(fd);
  ::unlink(temp.c_str());
  if (err != 0) return platform::fail(sysError("write", temp, err));
  return {};
}

void removeLeftoverTemps(const std::string& dir) {
  // With an error code the iterator does not throw; a directory that cannot be opened simply
  // yields no leftovers.
  std::error_code ec;
  // Names are gathered first and removed afterwards, so the directory does not change while it is
  // being walked.
  std::vector<std::filesystem::path> leftovers;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The process id in the name is not compared, so a temporary file that a running write still
    // needs would be removed as well.
    if (name.find(kTempMark) != std::string::npos && it->is_regular_file(ec))
      leftovers.push_back(it->path());
  }
  for (const auto& path : leftovers) {
    if (::unlink(path.c_str()) == 0)
      platform::logLine("mock: removed the leftover temporary file " + path.string() +
                        " of an interrupted write");
    else
      platform::logWarning("mock: cannot remove the leftover temporary file " + path.string() +
                           ": " + sysError("unlink", path.string(), errno));
  }
}

DataWriteScope::DataWriteScope() {
  std::lock_guard lock(inFlightMu);
  ++inFlight;
}

DataWriteScope::~DataWriteScope() {
  std::lock_guard lock(inFlightMu);
  // Only the last change to finish wakes the waiters; the count is altered under the mutex so that
  // a waiter cannot miss it.
  if (--inFlight == 0) inFlightDone.notify_all();
}

void drainDataWrites() {
  std::unique_lock lock(inFlightMu);
  // Returns at once when nothing is under way, and the condition is tested again after each
  // wake-up, so a change begun in between is waited for too.
  inFlightDone.wait(lock, [] { return inFlight == 0; });
}

}  // namespace mock
