#pragma once

// The data files of the development store: where each is read from and written to, reading
// through a process-wide cache, and atomic writing that keeps an undecodable file aside.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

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

// Tells whether bytes found at a path hold a decodable file of the kind about to be written.
using DecodeCheck = std::function<platform::Status(std::string_view bytes)>;

// Replaces the file at `path` with `bytes`, atomically: the parent directories are created
// (0755), the bytes go to a temporary file in the same directory which is flushed to disk and
// then renamed over `path`, mode 0644. Readers see either the old or the new file, never a
// part. Before the first write of a path in this process, an existing file that `check`
// rejects is renamed to "<path>.corrupt-<YYYYMMDDhhmmss>" and the log says so; when that
// rename fails nothing is written. Returns the failure of any step.
platform::Status writeDataFile(const std::string& path, std::string_view bytes,
                               const DecodeCheck& check);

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
