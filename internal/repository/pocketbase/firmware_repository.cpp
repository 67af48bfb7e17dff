/*
 * Turns firmware records of a PocketBase collection into Firmware values and back, one request per
 * write. Deletion is soft: Delete marks the record, List leaves marked ones out through its server
 * filter, and GetByID checks the mark itself. SetValid and Delete both go through one helper that
 * changes a single field.
 */
#include "internal/repository/pocketbase/firmware_repository.h"

#include "internal/repository/pocketbase/record_filter.h"
#include "internal/repository/pocketbase/record_requests.h"
#include "internal/repository/pocketbase/values.h"

namespace pocketbase {

namespace {

constexpr std::string_view kCollection = "firmware";

// PATCH carries just the fields to change, so the record's other values stay as stored; the record
// sent back is dropped and only success or the error is kept.
platform::Status change(Client& client, const platform::Context& ctx, const std::string& id,
                        bj::object fields) {
  auto rec = client.Do(ctx, "PATCH", recordPath(kCollection, id), bj::value(std::move(fields)));
  if (!rec) return std::unexpected(rec.error());
  return {};
}

}  // namespace

// The `deleted` mark has no place in a Firmware, so it must be checked on the record before this
// conversion.
domain::Firmware toFirmware(const Record& r) {
  domain::Firmware f;
  f.FirmwareID = strVal(r, "id");
  f.FileName = strVal(r, "file_name");
  f.Type = strVal(r, "type");
  f.Version = strVal(r, "version");
  f.MD5 = strVal(r, "md5");
  f.FileSize = intVal(r, "file_size");
  f.IsValid = boolVal(r, "is_valid");
  f.UploadedAt = strVal(r, "upload_time");
  f.PublishRemark = strVal(r, "remark");
  return f;
}

platform::Result<std::vector<domain::Firmware>> firmwareRepository::List(
    const platform::Context& ctx, const domain::FirmwareFilter& filter) {
  RecordFilter expr;
  expr.where("deleted = false");
  if (!filter.Type.empty()) expr.text("type", filter.Type);
  auto records = listMatching(*client_, ctx, kCollection, expr, kOldestFirst);
  if (!records) return std::unexpected(records.error());
  // The matcher gets an empty type because the server filter has already applied it; the keyword
  // is tested here, on the converted records.
  domain::FirmwareMatcher matcher({.Type = "", .Keyword = filter.Keyword});
  std::vector<domain::Firmware> out;
  for (const auto& r : *records) {
    domain::Firmware f = toFirmware(r);
    if (matcher.matchesKeyword(f)) out.push_back(std::move(f));
  }
  return out;
}

platform::Result<domain::Firmware> firmwareRepository::GetByID(const platform::Context& ctx,
                                                               const std::string& id) {
  auto rec = client_->Do(ctx, "GET", recordPath(kCollection, id));
  if (!rec) return std::unexpected(rec.error());
  // A read by id passes no filter, so a record marked deleted does come back and is turned into
  // "not found" here.
  if (boolVal(*rec, "deleted")) return platform::fail("firmware: not found: " + id);
  return toFirmware(*rec);
}

platform::Result<domain::Firmware> firmwareRepository::Create(const platform::Context& ctx,
                                                              const domain::Firmware& firmware) {
  bj::object fields{{"file_name", firmware.FileName},     {"type", firmware.Type},
                    {"version", firmware.Version},        {"md5", firmware.MD5},
                    {"file_size", firmware.FileSize},     {"is_valid", firmware.IsValid},
                    {"upload_time", firmware.UploadedAt}, {"remark", firmware.PublishRemark}};
  auto rec = createOnce(*client_, ctx, kCollection, std::move(fields));
  if (!rec) return std::unexpected(rec.error());
  return toFirmware(*rec);
}

platform::Status firmwareRepository::SetValid(const platform::Context& ctx, const std::string& id,
                                              bool valid) {
  return change(*client_, ctx, id, {{"is_valid", valid}});
}

platform::Status firmwareRepository::Delete(const platform::Context& ctx, const std::string& id) {
  return change(*client_, ctx, id, {{"deleted", true}});
}

}  // namespace pocketbase
