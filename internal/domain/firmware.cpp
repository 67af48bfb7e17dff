/*
 * Selects firmware records for a listing and converts records to and from JSON. The matcher
 * normalises the keyword once at construction, then tests each record by type before keyword.
 */
#include "internal/domain/firmware.h"

#include "internal/platform/text.h"

namespace domain {

namespace json = platform::json;

// A keyword of blanks alone trims to empty and so matches every record; the type is copied as
// given, so a stray blank in it counts.
FirmwareMatcher::FirmwareMatcher(const FirmwareFilter& f)
    : type_(f.Type), keyword_(platform::text::toLower(platform::text::trimSpace(f.Keyword))) {}

bool FirmwareMatcher::operator()(const Firmware& f) const {
  if (!type_.empty() && f.Type != type_) return false;
  return matchesKeyword(f);
}

bool FirmwareMatcher::matchesKeyword(const Firmware& f) const {
  if (keyword_.empty()) return true;
  // One joined text lets a keyword span both fields: "app.bin 1" finds file "App.bin" with version
  // "1.2".
  return platform::text::toLower(f.FileName + " " + f.Version).find(keyword_) != std::string::npos;
}

json::bj::value toJson(const Firmware& f) {
  return json::ObjectBuilder()
      .add("firmwareId", f.FirmwareID)
      .add("fileName", f.FileName)
      .add("type", f.Type)
      .add("version", f.Version)
      .add("md5", f.MD5)
      .add("fileSize", f.FileSize)
      .add("isValid", f.IsValid)
      .add("uploadedAt", f.UploadedAt)
      .addNonEmpty("publishRemark", f.PublishRemark);
}

platform::Status decodeJson(const json::bj::value& v, Firmware& f) {
  return json::Fields()
      .add("firmwareId", f.FirmwareID)
      .add("fileName", f.FileName)
      .add("type", f.Type)
      .add("version", f.Version)
      .add("md5", f.MD5)
      .add("fileSize", f.FileSize)
      .add("isValid", f.IsValid)
      .add("uploadedAt", f.UploadedAt)
      .add("publishRemark", f.PublishRemark)
      .decode(v);
}

}  // namespace domain
