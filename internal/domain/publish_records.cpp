/*
 * Converts publish answers, publish locks and version-history entries to JSON and back. A publish
 * answer is flat: the configuration's members and binMd5 share one object, so the text writers let
 * the configuration write its whole object and then reopen it for the last member, while the
 * decoder tells from the keys whether a configuration was there. The text writers append to the
 * caller's string as they go, so a failure can leave a partial answer in it.
 */
#include "internal/domain/publish_records.h"

#include "internal/domain/config_text.h"

namespace domain {

namespace json = platform::json;

bj::value toJson(const PublishResult& result) {
  bj::object o;
  // The configuration's own object becomes the answer, and binMd5 joins it as the last key.
  // emplace keeps an existing key, so this relies on the configuration having no binMd5 member.
  if (result.ConfigData) o = std::move(toJson(*result.ConfigData).as_object());
  o.emplace("binMd5", result.BinMD5);
  return o;
}

namespace {

// Closes a publish answer whose configuration part (an object) `out` ends with, or opens one
// without a configuration.
void appendBinMd5(std::string& out, bool afterConfig, const std::string& binMd5) {
  // Turns {"version":3} into {"version":3,"binMd5":"ab"} by overwriting the closing brace. The
  // text must therefore end exactly with that brace, and the object must have a member, or the
  // result would begin with a brace and a comma.
  if (afterConfig)
    out.back() = ',';  // the configuration's members go on with binMd5
  else
    out += '{';
  out += "\"binMd5\":";
  json::writeString(out, binMd5);
  out += '}';
}

}  // namespace

platform::Status appendJson(std::string& out, const PublishResult& result) {
  if (result.ConfigData)
    if (auto st = appendConfigText(out, *result.ConfigData); !st) return st;
  appendBinMd5(out, result.ConfigData.has_value(), result.BinMD5);
  return {};
}

platform::Status appendJson(std::string& out, const StoredPublish& result) {
  const StoredConfig& stored = result.Stored;
  if (stored.Text)
    out += *stored.Text;
  else if (stored.Config)
    if (auto st = appendConfigText(out, *stored.Config); !st) return st;
  // The flag must be true exactly when a branch above wrote something; otherwise the comma would
  // overwrite the last character the caller already had in `out`.
  appendBinMd5(out, stored.Text || stored.Config, result.BinMD5);
  return {};
}

bj::value toJson(const PublishLock& lock) {
  return json::ObjectBuilder()
      .add("hotelId", lock.HotelID)
      .add("roomTypeId", lock.RoomTypeID)
      .add("lockedBy", lock.LockedBy)
      .add("lockedAt", lock.LockedAt)
      .add("expiresAt", lock.ExpiresAt);
}

platform::Status appendJson(std::string& out, const ConfigVersion& version) {
  out += "{\"versionNo\":";
  out += std::to_string(version.VersionNo);
  out += ",\"configJson\":";
  if (version.ConfigJSONText)
    out += *version.ConfigJSONText.Text;
  else if (auto st = json::write(out, freeFormJson(version.ConfigJSON)); !st)
    return st;
  const auto member = [&out](std::string_view key, const std::string& value) {
    out += ",\"";
    out += key;
    out += "\":";
    json::writeString(out, value);
  };
  member("configMd5", version.ConfigMD5);
  member("binMd5", version.BinMD5);
  if (!version.ConfigName.empty()) member("configName", version.ConfigName);
  member("publishedAt", version.PublishedAt);
  member("author", version.Author);
  if (!version.Remark.empty()) member("remark", version.Remark);
  out += '}';
  return {};
}

platform::Status decodeJson(const bj::value& v, PublishResult& result) {
  if (auto st = json::Fields().add("binMd5", result.BinMD5).decode(v); !st) return st;
  if (!v.is_object()) return {};
  bool hasConfig = false;
  // Letter case is ignored, so BINMD5 alone is no configuration, while an unknown key beside it
  // still gives one, filled with defaults.
  for (const auto& kv : v.get_object())
    if (!json::equalFold(kv.key(), "binMd5")) hasConfig = true;
  if (!hasConfig) return {};
  // Decoding works on a copy, so absent keys keep their earlier values and a failure leaves
  // ConfigData unchanged, though BinMD5 may already be replaced.
  domain::ConfigData config = result.ConfigData.value_or(domain::ConfigData{});
  if (auto st = json::decodeInto(v, config); !st) return st;
  result.ConfigData = std::move(config);
  return {};
}

platform::Status decodeJson(const bj::value& v, PublishLock& lock) {
  return json::Fields()
      .add("hotelId", lock.HotelID)
      .add("roomTypeId", lock.RoomTypeID)
      .add("lockedBy", lock.LockedBy)
      .add("lockedAt", lock.LockedAt)
      .add("expiresAt", lock.ExpiresAt)
      .decode(v);
}

platform::Status decodeJson(const bj::value& v, ConfigVersion& version) {
  return json::Fields()
      .add("versionNo", version.VersionNo)
      .add("configJson",
           [&version](const bj::value& c) { return decodeFreeForm(c, version.ConfigJSON); })
      .add("configMd5", version.ConfigMD5)
      .add("binMd5", version.BinMD5)
      .add("configName", version.ConfigName)
      .add("publishedAt", version.PublishedAt)
      .add("author", version.Author)
      .add("remark", version.Remark)
      .decode(v);
}

}  // namespace domain
