#pragma once

// A firmware record: one firmware file known for the room hosts (the files themselves are not
// handled here), and the filter that firmware listings apply.

#include <cstdint>
#include <string>

#include "internal/platform/error.h"
#include "internal/platform/json.h"

namespace domain {

struct Firmware {
  std::string FirmwareID;
  std::string FileName;
  std::string Type;  // compared exactly
  std::string Version;
  std::string MD5;  // as the client sent it
  std::int64_t FileSize = 0;
  bool IsValid = false;
  std::string UploadedAt;     // RFC 3339
  std::string PublishRemark;  // left out of JSON when empty

  friend bool operator==(const Firmware&, const Firmware&) = default;
};

// What a firmware listing selects. Not exchanged as JSON.
struct FirmwareFilter {
  std::string Type;  // empty for all types
  std::string Keyword;
};

// A filter prepared for matching many records: the keyword trimmed and lower-cased once.
class FirmwareMatcher {
 public:
  explicit FirmwareMatcher(const FirmwareFilter& f);
  // True when the record has the filter's type (when given, exactly) and matches the keyword.
  bool operator()(const Firmware& f) const;
  // True when there is no keyword or the lower-cased file name + " " + version contains it.
  bool matchesKeyword(const Firmware& f) const;

 private:
  std::string type_;
  std::string keyword_;
};

platform::json::bj::value toJson(const Firmware& f);
platform::Status decodeJson(const platform::json::bj::value& v, Firmware& f);

}  // namespace domain
