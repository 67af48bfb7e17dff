#pragma once

// The data files of the development store: where each is read from and written to, reading
// through a process-wide cache, and atomic writing that keeps an undecodable file aside.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/error.h"
#include "internal/platform/json.h"

namespace mock {

// The condition of a read whose file does not exist (wrapped in the read error).
PLATFORM_NAMED_ERROR(ErrNoDataFile, "mock: no such data file");

// The path `name` is read from: the first of <dataDir>/<name>, pkg/mocks/<name> and
// backend/pkg/mocks/<name> that exists (any kind of entry); pkg/mocks/<name> when none does,
// so that the read fails naming that path. Relative paths are relative to the working
// directory.
std::string mockDataPath(std::string_view dataDir, std::string_view name);

// The path `name` is written to: <dataDir>/<name>, an empty dataDir standing for "data".
std::string dataWritePath(std::string_view dataDir, std::string_view name);

// The bytes of the file at `path`. The first successful read of a path is kept in the
// process-wide cache and returned from then on: later changes of the file are not seen, and
// writing a file does not touch the cache. Failures are "mock: read data file: %w" with the
// file-system error (carrying ErrNoDataFile when the file does not exist); nothing is cached.
platform::Result<std::shared_ptr<const std::string>> readDataFile(const std::string& path);

// Fills `target` from the JSON file at `path`, read through the cache: one JSON value and
// nothing after it but white space. JSON null leaves the target as it is. Returns the read
// error or the decoder's error.
template <class T>
platform::Status readJSON(const std::string& path, T& target) {
  auto bytes = readDataFile(path);
  if (!bytes) return std::unexpected(bytes.error());
  return platform::json::decodeDocument(**bytes, target);
}

// Fills `target` from the JSON file at `path`, read afresh and not kept in the cache: for the
// stores, which read their file once and keep its records. Errors as readJSON.
platform::Result<std::string> readDataFileOnce(const std::string& path);
template <class T>
platform::Status readJSONOnce(const std::string& path, T& target) {
  auto bytes = readDataFileOnce(path);
  if (!bytes) return std::unexpected(bytes.error());
  return platform::json::decodeBody(*bytes, target);
}

// Reads the JSON file at `path` afresh (not through the cache) as a list and hands the text of
// each element to `each`, in order, without building the whole list: a file holding JSON null
// has no elements; anything but one array (or null) followed only by white space fails. Stops
// at the first failure of `each`. Errors as readJSON, or the text's own.
platform::Status readJSONListOnce(const std::string& path,
                                  const std::function<platform::Status(std::string_view)>& each);

// Tells whether bytes found at a path hold a decodable file of the kind about to be written.
using DecodeCheck = std::function<platform::Status(std::string_view bytes)>;

// Where the text of a data file goes while it is written: gathered in a buffer that is handed
// to the file in large pieces, so that a file is never held whole in memory.
class DataFileText {
 public:
  // Append the JSON text here.
  std::string& text() { return buf_; }
  // Hands the text gathered so far to the file once it is large; call between records.
  platform::Status spill() {
    if (buf_.size() < kSpillBytes) return {};
    return flush();
  }

 private:
  friend struct DataFileAccess;
  static constexpr std::size_t kSpillBytes = 1 << 20;
  explicit DataFileText(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  platform::Status flush();
  int fd_;
  std::string path_;
  std::string buf_;
};

// Writes the text of a data file: fills `text` (and spills it) record by record.
using WriteBody = std::function<platform::Status(DataFileText& text)>;

// Replaces the file at `path` with what `body` writes, atomically: the parent directories are
// created (0755), the text goes to a temporary file "<path>.tmp-..." in the same directory
// which is flushed to disk and then renamed over `path` (mode 0644), and the directory is
// flushed too. Readers see either the old or the new file, never a part; after a crash a
// leftover temporary file may remain (see removeLeftoverTemps). Before the first write of a
// path in this process, an existing file that `check` rejects is renamed to
// "<path>.corrupt-<YYYYMMDDhhmmss>" and the log says so; when that rename fails nothing is
// written. Returns the failure of any step; the file at `path` is then unchanged.
platform::Status writeDataFile(const std::string& path, const WriteBody& body,
                               const DecodeCheck& check);
platform::Status writeDataFile(const std::string& path, std::string_view bytes,
                               const DecodeCheck& check);

// Tells the writer that the file at `path` was read and decoded in this process, so its first
// write need not judge it again.
void markDataFileChecked(const std::string& path);

// Hands memory that was freed back to the system (after a store decoded a large file into
// many small blocks), so the resident size follows what the store keeps.
void returnFreeMemory();

// Whether data files can be written in `dir`: the directory is created as a write would
// create it, and a temporary file is made in it, written and removed. The failure of the
// step that did not succeed.
platform::Status checkWritable(const std::string& dir);

// Removes the temporary files that a write interrupted by a crash left in `dir`, with one log
// line each. Called at start, before any store of the directory writes.
void removeLeftoverTemps(const std::string& dir);

// Counts the changes of data files between their start and their answer, so that a stop can
// let them finish: hold one for the whole of a change.
class DataWriteScope {
 public:
  DataWriteScope();
  ~DataWriteScope();
  DataWriteScope(const DataWriteScope&) = delete;
  DataWriteScope& operator=(const DataWriteScope&) = delete;
};

// The drain entry point for a graceful stop: blocks until no change of a data file is under
// way, every change started before (and any that starts meanwhile) having been written or
// refused. Call it once new requests are no longer accepted.
void drainDataWrites();

// Writes `value` as compact JSON (no indentation, no trailing line feed) to `path` with
// writeDataFile; a file there is judged by whether it decodes as a T.
template <class T>
platform::Status saveJSON(const std::string& path, const T& value) {
  std::string text;
  if (auto st = platform::json::write(text, platform::json::toValue(value)); !st) return st;
  return writeDataFile(path, text, [](std::string_view old) -> platform::Status {
    T probe{};
    return platform::json::decodeDocument(old, probe);
  });
}

}  // namespace mock
