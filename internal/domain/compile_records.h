#pragma once

// The compiler's input beside the configuration (CompileContext) and its answer
// (CompileResult with the per-frame compile log).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/error.h"
#include "internal/platform/json.h"

namespace domain {

namespace bj = platform::json::bj;

// Execution-mode name -> the 8-bit code the host knows it by.
using ExecModeTable = std::map<std::string, std::uint8_t, std::less<>>;

// What the compiler writes into the config-info block besides the configuration itself.
struct CompileContext {
  std::string Author;
  std::string ToolVersion;  // dotted decimal numbers, up to four parts
  std::string HotelName;
  std::uint32_t HotelCode = 0;
  std::string HotelGroupName;
  std::string RoomTypeName;
  std::string MCUName;
  // Filled by the server before each compile; never read from or written to JSON.
  std::optional<ExecModeTable> ExecModeCodes;

  friend bool operator==(const CompileContext&, const CompileContext&) = default;
};

// One labelled value of a compile log entry.
struct CompileField {
  std::string Name;  // a Chinese label
  std::string Value;

  friend bool operator==(const CompileField&, const CompileField&) = default;
};

// The log of one frame.
struct CompileLogEntry {
  std::string BlockType;  // empty for an unknown block type code
  std::string Title;
  std::string Unit;  // omitted when empty
  std::optional<std::vector<CompileField>> Fields;
  std::string Bytes;  // the whole frame as upper-case hex bytes separated by blanks

  friend bool operator==(const CompileLogEntry&, const CompileLogEntry&) = default;
};

struct CompileError {
  std::string Attribute;  // the configuration attribute at fault
  std::string Value;
  std::string Reason;

  friend bool operator==(const CompileError&, const CompileError&) = default;
};

// A block that could not be compiled: the log entry's fields and what went wrong.
struct CompileErrorEntry {
  std::string BlockType;
  std::string Title;
  std::string Unit;  // omitted when empty
  std::optional<std::vector<CompileField>> Fields;
  std::string Bytes;  // omitted when empty
  CompileError Error;

  friend bool operator==(const CompileErrorEntry&, const CompileErrorEntry&) = default;
};

// The answer of a compile.
struct CompileResult {
  std::string DatMD5;  // MD5 of the whole image, lower-case hex
  std::string DatHex;  // the whole image as lower-case hex; omitted when empty
  std::optional<std::vector<CompileLogEntry>> Logs;
  // Null unless the image was refused.
  std::optional<std::vector<CompileErrorEntry>> Errors;

  friend bool operator==(const CompileResult&, const CompileResult&) = default;
};

bj::value toJson(const CompileContext& context);
// Appends the compact JSON text of a compile answer, by the same rules as every other answer.
void appendJson(std::string& out, const CompileResult& result);
// Appends the text of an answer's error list (its `errors` member when set).
void appendJson(std::string& out, const std::vector<CompileErrorEntry>& errors);

// Decoding a CompileContext ignores any execution-mode table the client sends.
platform::json::Fields jsonFields(CompileContext& context);
platform::Status decodeJson(const bj::value& v, CompileField& field);
platform::Status decodeJson(const bj::value& v, CompileLogEntry& entry);
platform::Status decodeJson(const bj::value& v, CompileError& error);
platform::Status decodeJson(const bj::value& v, CompileErrorEntry& entry);
platform::Status decodeJson(const bj::value& v, CompileResult& result);

}  // namespace domain
