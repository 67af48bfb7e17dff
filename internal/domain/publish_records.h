#pragma once

// The records of publishing: the answer of a publish, the lock that keeps two publishes of one
// room type apart, and the snapshots of the version history.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "internal/domain/free_form.h"
#include "internal/domain/room_config.h"
#include "internal/domain/shared_text.h"
#include "internal/platform/error.h"
#include "internal/platform/json.h"

namespace domain {

// The published configuration's fields at the top level of the object, followed by `binMd5`;
// only `binMd5` when there is no configuration.
struct PublishResult {
  std::optional<domain::ConfigData> ConfigData;
  std::string BinMD5;  // MD5 of the binary compiled during the publish; empty when none

  friend bool operator==(const PublishResult&, const PublishResult&) = default;
};

// A configuration as a store holds it after a publish: shared with the store rather than copied
// (stored records are never changed), with its compact text (appendConfigText) when the store
// wrote that text anyway; `Text` is null otherwise.
struct StoredConfig {
  std::shared_ptr<const ConfigData> Config;
  std::shared_ptr<const std::string> Text;
};

// A publish's answer with the configuration as the store holds it.
struct StoredPublish {
  StoredConfig Stored;
  std::string BinMD5;
};

struct PublishLock {
  std::int64_t HotelID = 0;
  std::int64_t RoomTypeID = 0;
  std::string LockedBy;
  std::string LockedAt;   // RFC 3339 with the server's local offset
  std::string ExpiresAt;  // RFC 3339; kept as text since a stored one may not read as a time

  friend bool operator==(const PublishLock&, const PublishLock&) = default;
};

// One entry of a room type's version history.
struct ConfigVersion {
  std::int64_t VersionNo = 0;
  std::optional<bj::object> ConfigJSON;  // the stored ConfigData as a JSON object
  std::string ConfigMD5;                 // configuration digest
  std::string BinMD5;
  std::string ConfigName;  // omitted when empty
  std::string PublishedAt;
  std::string Author;
  std::string Remark;  // omitted when empty
  // `configJson` as answers write it (compact, every object's keys sorted), when the store
  // keeps that text: written in its place, so a long history goes out without a tree per entry.
  SharedText ConfigJSONText = {};

  friend bool operator==(const ConfigVersion&, const ConfigVersion&) = default;
};

bj::value toJson(const PublishResult& result);
// Appends the same text as writing toJson(result), straight from the records. Fails only when
// a free-form value holds a number JSON cannot carry.
platform::Status appendJson(std::string& out, const PublishResult& result);
// Appends the same text as appendJson(out, PublishResult{*Config, BinMD5}), with the
// configuration's part copied from the stored text when there is one.
platform::Status appendJson(std::string& out, const StoredPublish& result);
bj::value toJson(const PublishLock& lock);
// The answer text of a history entry; `configJson` from ConfigJSONText when set, otherwise
// ConfigJSON with its keys sorted (null when absent). Fails only when a free-form value holds a
// number JSON cannot carry.
platform::Status appendJson(std::string& out, const ConfigVersion& version);

// The configuration part is present when the object holds any key besides `binMd5`.
platform::Status decodeJson(const bj::value& v, PublishResult& result);
platform::Status decodeJson(const bj::value& v, PublishLock& lock);
platform::Status decodeJson(const bj::value& v, ConfigVersion& version);

}  // namespace domain
