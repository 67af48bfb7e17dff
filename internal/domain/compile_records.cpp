#include "internal/domain/compile_records.h"

#include "internal/domain/optional_list.h"
#include "internal/platform/json_text.h"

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

using json::ObjectText;

platform::Status writeItem(std::string& out, const CompileField& field);
platform::Status writeItem(std::string& out, const CompileLogEntry& entry);
platform::Status writeItem(std::string& out, const CompileErrorEntry& entry);

// A list that was never set is null. Nothing in a compile answer can fail to be written: it
// holds only texts.
template <class T>
void writeList(std::string& out, const std::optional<std::vector<T>>& list) {
  (void)json::writeList(out, list,
                        [](std::string& o, const auto& item) { return writeItem(o, item); });
}

platform::Status writeItem(std::string& out, const CompileField& field) {
  ObjectText o(out);
  o.text("name", field.Name);
  o.text("value", field.Value);
  return {};
}

// The members an entry and an error entry share: block type, title, unit when set, fields.
template <class Entry>
void writeEntryHead(ObjectText& o, const Entry& entry) {
  o.text("blockType", entry.BlockType);
  o.text("title", entry.Title);
  o.textNonEmpty("unit", entry.Unit);
  writeList(o.key("fields"), entry.Fields);
}

platform::Status writeItem(std::string& out, const CompileLogEntry& entry) {
  ObjectText o(out);
  writeEntryHead(o, entry);
  o.text("bytes", entry.Bytes);
  return {};
}

platform::Status writeItem(std::string& out, const CompileErrorEntry& entry) {
  ObjectText o(out);
  writeEntryHead(o, entry);
  o.textNonEmpty("bytes", entry.Bytes);
  ObjectText error(o.key("error"));
  error.text("attribute", entry.Error.Attribute);
  error.text("value", entry.Error.Value);
  error.text("reason", entry.Error.Reason);
  return {};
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
  ObjectText o(out);
  o.text("datMd5", result.DatMD5);
  o.textNonEmpty("datHex", result.DatHex);
  writeList(o.key("logs"), result.Logs);
  writeList(o.key("errors"), result.Errors);
}

void appendJson(std::string& out, const std::vector<CompileErrorEntry>& errors) {
  out += '[';
  for (std::size_t i = 0; i < errors.size(); ++i) {
    if (i > 0) out += ',';
    (void)writeItem(out, errors[i]);
  }
  out += ']';
}

json::Fields jsonFields(CompileContext& context) {
  json::Fields fields;
  fields.add("author", context.Author)
      .add("toolVersion", context.ToolVersion)
      .add("hotelName", context.HotelName)
      .add("hotelCode", context.HotelCode)
      .add("hotelGroupName", context.HotelGroupName)
      .add("roomTypeName", context.RoomTypeName)
      .add("mcuName", context.MCUName);
  return fields;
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
