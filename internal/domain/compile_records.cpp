#include "internal/domain/compile_records.h"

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

bj::value toJson(const CompileField& field) {
  return json::ObjectBuilder().add("name", field.Name).add("value", field.Value);
}

bj::value toJson(const CompileLogEntry& entry) {
  return json::ObjectBuilder()
      .add("blockType", entry.BlockType)
      .add("title", entry.Title)
      .addNonEmpty("unit", entry.Unit)
      .add("fields", entry.Fields)
      .add("bytes", entry.Bytes);
}

bj::value toJson(const CompileError& error) {
  return json::ObjectBuilder()
      .add("attribute", error.Attribute)
      .add("value", error.Value)
      .add("reason", error.Reason);
}

bj::value toJson(const CompileErrorEntry& entry) {
  return json::ObjectBuilder()
      .add("blockType", entry.BlockType)
      .add("title", entry.Title)
      .addNonEmpty("unit", entry.Unit)
      .add("fields", entry.Fields)
      .addNonEmpty("bytes", entry.Bytes)
      .add("error", entry.Error);
}

bj::value toJson(const CompileResult& result) {
  return json::ObjectBuilder()
      .add("datMd5", result.DatMD5)
      .addNonEmpty("datHex", result.DatHex)
      .add("logs", result.Logs)
      .add("errors", result.Errors);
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
