#pragma once

// The compile log: one entry per frame of the image, naming the block by its type code and
// showing the frame number, the frame length, the block's own fields and the frame's bytes.
//
// A large room's log has tens of thousands of fields, so they are kept as cheap parts (fixed
// labels, numbers, views of the configuration's texts) and turned into text only when the
// answer is written (answer_text.h) or when the log is wanted as records (MakeResult).

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "internal/domain/compile_records.h"
#include "internal/domain/room_config.h"

namespace compile {

struct BlockName {
  std::string_view blockType;  // empty for an unknown code
  std::string_view title;
};

// The name and title of a block by its first data byte (its type code); an empty block or an
// unknown code gives an empty name and the title "编译块".
BlockName blockNameOf(std::string_view blockData);

// Bytes as two-digit upper-case hex separated by single blanks ("CC C0 0D 00"), appended.
void appendSpacedUpperHex(std::string& out, std::string_view bytes);
std::string spacedUpperHex(std::string_view bytes);

// One labelled value of a block's log entry.
struct LogField {
  enum class Kind : std::uint8_t {
    Text,    // `text`
    Number,  // `number` in decimal
    Action,  // "<text> → 回路[<action's output loop>] → 方法[<action's method>]"
  };

  // A literal that needs no escape in JSON text, followed by `labelNumber` when `numbered`.
  std::string_view label;
  std::int64_t labelNumber = 0;
  bool numbered = false;
  Kind kind = Kind::Text;
  std::int64_t number = 0;
  std::string_view text;
  const domain::SceneAction* action = nullptr;

  // The constructors let lists build their fields in place (a log is formed field by field
  // each time it is written).
  LogField(std::string_view label, std::string_view text) : label(label), text(text) {}
  LogField(std::string_view label, std::int64_t number)
      : label(label), kind(Kind::Number), number(number) {}
  // A label followed by a decimal number ("输入回路12") and a text.
  LogField(std::string_view label, std::int64_t labelNumber, std::string_view text)
      : label(label), labelNumber(labelNumber), numbered(true), text(text) {}
  // "动作<labelNumber>": the action on `device`'s output loop.
  LogField(std::string_view label, std::int64_t labelNumber, std::string_view device,
           const domain::SceneAction* action)
      : label(label),
        labelNumber(labelNumber),
        numbered(true),
        kind(Kind::Action),
        text(device),
        action(action) {}
};

// Hands the parts of a field's value to `configText` (texts that come from the room or its
// context, which may need escapes) and `fixedText` (digits and the action text's arrows), in
// order.
template <class ConfigText, class FixedText>
void forEachValuePart(const LogField& f, ConfigText&& configText, FixedText&& fixedText) {
  switch (f.kind) {
    case LogField::Kind::Text:
      configText(f.text);
      return;
    case LogField::Kind::Number: {
      char digits[24];
      char* end = std::to_chars(digits, digits + sizeof digits, f.number).ptr;
      fixedText(std::string_view(digits, static_cast<std::size_t>(end - digits)));
      return;
    }
    case LogField::Kind::Action:
      configText(f.text);
      fixedText(" → 回路[");
      configText(f.action->OutputLoop);
      fixedText("] → 方法[");
      configText(f.action->Method);
      fixedText("]");
      return;
  }
}

// The field as a record (label and value texts).
domain::CompileField fieldRecord(const LogField& f);

// What a block's log entry shows after the frame fields, kept as references into the
// configuration and the numbers the compile resolved: the fields are formed only when the log
// is written (a large room's log has tens of thousands), each block kind by its own builder.
struct ConfigInfoLog {
  // Copies: the context is the caller's and may be gone when the log is written.
  std::string author, toolVersion, releaseDate, hotelName, hotelGroupName, roomTypeName, mcuName;
  std::uint32_t hotelCode = 0;
  std::int64_t version = 0;
};
struct DeviceLog {
  const domain::ConfigDevice* device = nullptr;
  std::int64_t address = 0;
};
struct ActionLog {
  const domain::ConfigEvent* event = nullptr;
  const domain::SceneCard* card = nullptr;      // has actions
  const domain::ConfigDevice* input = nullptr;  // none when no device has the event's loop
  std::int64_t sceneNo = 0;
  std::optional<std::uint8_t> execCode;  // none when the mode is not registered
  // The device of each action's output loop, in action order; null when the loop is unknown.
  std::vector<const domain::ConfigDevice*> targets;
};
// Config info behind a pointer: it is one entry of hundreds, and the largest. Shared, so that
// a log can be copied.
using BlockLog = std::variant<std::shared_ptr<const ConfigInfoLog>, DeviceLog, ActionLog>;

// Replaces `fields` with the fields of `log` (a list the caller reuses from entry to entry).
void logFields(const BlockLog& log, std::vector<LogField>& fields);
// The builders' part of that, one per block kind.
void configInfoFields(const ConfigInfoLog& log, std::vector<LogField>& fields);
void deviceFields(const DeviceLog& log, std::vector<LogField>& fields);
void actionFields(const ActionLog& log, std::vector<LogField>& fields);

// The fields of `log` as records.
std::vector<domain::CompileField> fieldRecords(const BlockLog& log);

// The log entry of one frame; the frame itself is read from the image when the log is shown.
struct LogEntry {
  std::size_t frameStart = 0;  // in the frames the log shows
  std::size_t frameLength = 0;
  std::size_t number = 0;  // the frame's number, from 1
  BlockLog log;
};

}  // namespace compile
