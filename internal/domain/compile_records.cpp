#include "internal/domain/compile_records.h"

#include "internal/domain/optional_list.h"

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

// A compile answer is written straight to text: a large room's answer holds tens of thousands
// of small objects, and building them as a value tree first cost several times the compile.

void appendString(std::string& out, std::string_view key, std::string_view value) {
  out += key;
  json::writeString(out, value);
}

template <class Item>
void appendList(std::string& out, const std::optional<std::vector<Item>>& list);

void appendItem(std::string& out, const CompileField& field) {
  appendString(out, R"({"name":)", field.Name);
  appendString(out, R"(,"value":)", field.Value);
  out += '}';
}

// The members an entry and an error entry share: block type, title, unit when set, fields.
template <class Entry>
void appendEntryHead(std::string& out, const Entry& entry) {
  appendString(out, R"({"blockType":)", entry.BlockType);
  appendString(out, R"(,"title":)", entry.Title);
  if (!entry.Unit.empty()) appendString(out, R"(,"unit":)", entry.Unit);
  out += R"(,"fields":)";
  appendList(out, entry.Fields);
}

void appendItem(std::string& out, const CompileLogEntry& entry) {
  appendEntryHead(out, entry);
  appendString(out, R"(,"bytes":)", entry.Bytes);
  out += '}';
}

void appendItem(std::string& out, const CompileErrorEntry& entry) {
  appendEntryHead(out, entry);
  if (!entry.Bytes.empty()) appendString(out, R"(,"bytes":)", entry.Bytes);
  appendString(out, R"(,"error":{"attribute":)", entry.Error.Attribute);
  appendString(out, R"(,"value":)", entry.Error.Value);
  appendString(out, R"(,"reason":)", entry.Error.Reason);
  out += "}}";
}

// A list that was never set is null.
template <class Item>
void appendList(std::string& out, const std::optional<std::vector<Item>>& list) {
  if (!list) {
    out += "null";
    return;
  }
  out += '[';
  for (std::size_t i = 0; i < list->size(); ++i) {
    if (i > 0) out += ',';
    appendItem(out, (*list)[i]);
  }
  out += ']';
}

// About the length of the answer's text (exact when nothing needs an escape), so that the
// text is written into one allocation.
template <class Entry>
std::size_t textLength(const std::optional<std::vector<Entry>>& list) {
  constexpr std::size_t kEntryMarkup = 96, kFieldMarkup = 24;
  std::size_t n = 0;
  for (const auto& entry : domain::orEmpty(list)) {
    n += kEntryMarkup + entry.BlockType.size() + entry.Title.size() + entry.Unit.size() +
         entry.Bytes.size();
    for (const auto& field : domain::orEmpty(entry.Fields))
      n += kFieldMarkup + field.Name.size() + field.Value.size();
  }
  return n;
}

}  // namespace

void appendJson(std::string& out, const CompileResult& result) {
  out.reserve(out.size() + 64 + result.DatMD5.size() + result.DatHex.size() +
              textLength(result.Logs) + textLength(result.Errors));
  appendString(out, R"({"datMd5":)", result.DatMD5);
  if (!result.DatHex.empty()) appendString(out, R"(,"datHex":)", result.DatHex);
  out += R"(,"logs":)";
  appendList(out, result.Logs);
  out += R"(,"errors":)";
  appendList(out, result.Errors);
  out += '}';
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
