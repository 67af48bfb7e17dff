#include "internal/service/compile/answer_text.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "internal/platform/crypto.h"
#include "internal/platform/json.h"
#include "internal/service/compile/frame.h"

namespace compile {

namespace {

namespace json = platform::json;

void appendNumber(std::string& out, std::size_t n) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

// Copies `text` to `at`; gives the end of the copy.
char* put(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// Writes a field after the value of the one before it (which is still open): that value's
// closing quote and brace, the field's name and the opening of its value, and the value. The
// labels, block names and titles are the compiler's own literals, which need no escape. The
// markup and the label (and a number value) go in with one append: a log has many fields.
void appendField(std::string& out, const LogField& f) {
  constexpr std::string_view kHead = R"("},{"name":")", kValue = R"(","value":")";
  constexpr std::size_t kDigits = 24, kLongestLabel = 64;
  auto appendValue = [&] {
    forEachValuePart(
        f, [&](std::string_view part) { json::writeStringContent(out, part); },
        [&](std::string_view part) { out += part; });
  };
  char text[kHead.size() + kLongestLabel + 2 * kDigits + kValue.size()];
  if (f.label.size() > kLongestLabel) {  // none of the compiler's labels is that long
    out += kHead;
    out += f.label;
    if (f.numbered) out.append(text, std::to_chars(text, text + kDigits, f.labelNumber).ptr);
    out += kValue;
    return appendValue();
  }
  char* at = put(text, kHead);
  at = put(at, f.label);
  if (f.numbered) at = std::to_chars(at, at + kDigits, f.labelNumber).ptr;
  at = put(at, kValue);
  if (f.kind == LogField::Kind::Number) {
    out.append(text, std::to_chars(at, at + kDigits, f.number).ptr);
    return;
  }
  out.append(text, at);
  appendValue();
}

// `fields` is a list reused from entry to entry.
void appendEntry(std::string& out, const Image& image, const LogEntry& entry,
                 std::vector<LogField>& fields) {
  const std::string_view frame = image.frameOf(entry);
  const BlockName name = blockNameOf(frame.substr(kFrameHeaderBytes));
  out += R"({"blockType":")";
  out += name.blockType;
  out += R"(","title":")";
  out += name.title;
  out += R"(","fields":[{"name":"帧号","value":")";
  appendNumber(out, entry.number);
  out += '/';
  appendNumber(out, image.frameTotal);
  out += R"("},{"name":"长度","value":")";
  appendNumber(out, frame.size());
  logFields(entry.log, fields);
  for (const auto& f : fields) appendField(out, f);
  out += R"("}],"bytes":")";
  appendSpacedUpperHex(out, frame);
  out += R"("})";
}

// About the answer's length, so that it is written into one allocation: the image's hex takes
// five characters a byte (datHex, and the frame in its log entry), and the log's fields take
// up to about as many again for rooms of many short scene cards.
std::size_t textLength(const Image& image) {
  constexpr std::size_t kPerByte = 10, kAnswerMarkup = 4096;
  return kAnswerMarkup + kPerByte * (image.refused() ? image.refusedFrames : image.bytes).size();
}

}  // namespace

void appendAnswerJson(std::string& out, const Image& image) {
  out.reserve(out.size() + textLength(image));
  out += R"({"datMd5":")";
  if (!image.refused()) {
    out += platform::crypto::md5Hex(image.bytes);
    out += R"(","datHex":")";
    platform::crypto::appendHex(out, image.bytes);
  }
  out += R"(","logs":[)";
  std::vector<LogField> fields;
  for (std::size_t i = 0; i < image.logs.size(); ++i) {
    if (i > 0) out += ',';
    appendEntry(out, image, image.logs[i], fields);
  }
  out += R"(],"errors":)";
  if (image.refused())
    domain::appendJson(out, image.errors);
  else
    out += "null";
  out += '}';
}

}  // namespace compile
