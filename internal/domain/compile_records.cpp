#include "internal/domain/compile_records.h"

#include <boost/json/monotonic_resource.hpp>

namespace domain {

namespace json = platform::json;

bj::value toJson(const CompileContext& context) {
  return json::ObjectBuilder()
      .add("author", context.Author)
      .add("toolVersion", context.ToolVersion)
      .add("hotelName", context.HotelName)
      .add("hotelCode", context.HotelCode)
      .add("hotelGroupName", context.HotelGroupName)
      .add("roomTypeName", context.RoomTypeName)
      .add("mcuName", context.MCUName);
}

namespace {

// The compile answer of a large room holds thousands of small objects. Its JSON value is built
// on the storage of its root, so that one arena can serve (and free) all of them at once.

bj::value fieldsJson(const std::optional<std::vector<CompileField>>& fields,
                     const bj::storage_ptr& sp) {
  if (!fields) return bj::value(nullptr, sp);
  bj::array a(sp);
  a.reserve(fields->size());
  for (const auto& field : *fields) {
    bj::object o(sp);
    o.reserve(2);
    o.emplace("name", field.Name);
    o.emplace("value", field.Value);
    a.emplace_back(std::move(o));
  }
  return a;
}

bj::value logEntryJson(const CompileLogEntry& entry, const bj::storage_ptr& sp) {
  bj::object o(sp);
  o.reserve(5);
  o.emplace("blockType", entry.BlockType);
  o.emplace("title", entry.Title);
  if (!entry.Unit.empty()) o.emplace("unit", entry.Unit);
  o.emplace("fields", fieldsJson(entry.Fields, sp));
  o.emplace("bytes", entry.Bytes);
  return o;
}

bj::value errorJson(const CompileError& error, const bj::storage_ptr& sp) {
  bj::object o(sp);
  o.reserve(3);
  o.emplace("attribute", error.Attribute);
  o.emplace("value", error.Value);
  o.emplace("reason", error.Reason);
  return o;
}

bj::value errorEntryJson(const CompileErrorEntry& entry, const bj::storage_ptr& sp) {
  bj::object o(sp);
  o.reserve(6);
  o.emplace("blockType", entry.BlockType);
  o.emplace("title", entry.Title);
  if (!entry.Unit.empty()) o.emplace("unit", entry.Unit);
  o.emplace("fields", fieldsJson(entry.Fields, sp));
  if (!entry.Bytes.empty()) o.emplace("bytes", entry.Bytes);
  o.emplace("error", errorJson(entry.Error, sp));
  return o;
}

template <class T, class Convert>
bj::value listJson(const std::optional<std::vector<T>>& list, const bj::storage_ptr& sp,
                   Convert convert) {
  if (!list) return bj::value(nullptr, sp);
  bj::array a(sp);
  a.reserve(list->size());
  for (const auto& item : *list) a.emplace_back(convert(item, sp));
  return a;
}

}  // namespace

bj::value toJson(const CompileField& field) {
  bj::object o;
  o.emplace("name", field.Name);
  o.emplace("value", field.Value);
  return o;
}

bj::value toJson(const CompileLogEntry& entry) {
  return logEntryJson(entry, {});
}

bj::value toJson(const CompileError& error) {
  return errorJson(error, {});
}

bj::value toJson(const CompileErrorEntry& entry) {
  return errorEntryJson(entry, {});
}

bj::value toJson(const CompileResult& result) {
  bj::storage_ptr sp = bj::make_shared_resource<bj::monotonic_resource>();
  bj::object o(sp);
  o.reserve(4);
  o.emplace("datMd5", result.DatMD5);
  if (!result.DatHex.empty()) o.emplace("datHex", result.DatHex);
  o.emplace("logs", listJson(result.Logs, sp, logEntryJson));
  o.emplace("errors", listJson(result.Errors, sp, errorEntryJson));
  return o;
}

platform::Status decodeJson(const bj::value& v, CompileContext& context) {
  return json::Fields()
      .add("author", context.Author)
      .add("toolVersion", context.ToolVersion)
      .add("hotelName", context.HotelName)
      .add("hotelCode", context.HotelCode)
      .add("hotelGroupName", context.HotelGroupName)
      .add("roomTypeName", context.RoomTypeName)
      .add("mcuName", context.MCUName)
      .decode(v);
}

platform::Status decodeJson(const bj::value& v, CompileField& field) {
  return json::Fields().add("name", field.Name).add("value", field.Value).decode(v);
}

platform::Status decodeJson(const bj::value& v, CompileLogEntry& entry) {
  return json::Fields()
      .add("blockType", entry.BlockType)
      .add("title", entry.Title)
      .add("unit", entry.Unit)
      .add("fields", entry.Fields)
      .add("bytes", entry.Bytes)
      .decode(v);
}

platform::Status decodeJson(const bj::value& v, CompileError& error) {
  return json::Fields()
      .add("attribute", error.Attribute)
      .add("value", error.Value)
      .add("reason", error.Reason)
      .decode(v);
}

platform::Status decodeJson(const bj::value& v, CompileErrorEntry& entry) {
  return json::Fields()
      .add("blockType", entry.BlockType)
      .add("title", entry.Title)
      .add("unit", entry.Unit)
      .add("fields", entry.Fields)
      .add("bytes", entry.Bytes)
      .add("error", entry.Error)
      .decode(v);
}

platform::Status decodeJson(const bj::value& v, CompileResult& result) {
  return json::Fields()
      .add("datMd5", result.DatMD5)
      .add("datHex", result.DatHex)
      .add("logs", result.Logs)
      .add("errors", result.Errors)
      .decode(v);
}

}  // namespace domain
