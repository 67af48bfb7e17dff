/*
 * Checks a compile answer from the outside in: its keys, the decoded image and its MD5, the image
 * reader's own faults, then each log entry against the frame at the same position. EntryCheck
 * walks an entry's fields in order with one cursor and looks up the matching image value by path.
 * The free helpers turn a logged value into the form the reader shows, so that the two sides
 * compare as plain text. Faults gather in one list shared by the entry checks, and a check stops
 * early only where the shape it needs is absent.
 */
#include "support/compile_answer_check.h"

#include <iconv.h>
#include <openssl/evp.h>

#include <algorithm>
#include <boost/json/parser.hpp>
#include <charconv>
#include <optional>
#include <unordered_map>
#include <utility>

#include "internal/image/blocks.h"
#include "internal/image/frames.h"
#include "internal/image/report.h"
#include "internal/image/shown_text.h"

namespace answercheck {

namespace bj = boost::json;

std::expected<bj::value, std::string> parseStrict(std::string_view text) {
  // The default options are RFC 8259's: no comments, no trailing commas, valid UTF-8 only; a
  // raw control character in a string is a syntax error. write() wants the whole text used.
  bj::parser p;
  boost::system::error_code ec;
  const std::size_t used = p.write(text.data(), text.size(), ec);
  if (ec) return std::unexpected("not JSON at byte " + std::to_string(used) + ": " + ec.message());
  return p.release();
}

std::string shownField(std::string_view text, std::size_t width) {
  // One converter per thread, opened once: a large block has thousands of text fields.
  struct Converter {
    // When the converter cannot be opened, the handle is -1 and shownField works on the UTF-8
    // bytes instead.
    iconv_t cd = iconv_open("GBK", "UTF-8");
    ~Converter() {
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
  };
  thread_local const Converter converter;
  const iconv_t cd = converter.cd;
  std::string encoded(text);
  if (cd != reinterpret_cast<iconv_t>(-1)) {
    // The converter is reused, so it is put back in its initial state in case an earlier text
    // stopped halfway.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // A GBK character takes at most two bytes and comes from at least one UTF-8 byte, so this room
    // is enough.
    std::string out(text.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    // Only a complete conversion replaces the UTF-8 bytes; a partly converted text is dropped
    // whole.
    if (iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1))
      encoded = out.substr(0, out.size() - outLeft);
  }
  // The cut counts bytes, not characters: two Chinese characters are four GBK bytes, and a width
  // of 3 keeps the first and half of the second.
  return image::shownText(encoded.substr(0, std::min(width, encoded.size())));
}

std::string lowBits(std::int64_t v, int bytes) {
  // Shifting a 64-bit value by 64 is undefined, so eight bytes get the full mask directly. With
  // two bytes the mask is 65535: 70000 becomes 4464 and -1 becomes 65535.
  const std::uint64_t mask = bytes >= 8 ? ~0ull : (1ull << (8 * bytes)) - 1;
  return std::to_string(static_cast<std::uint64_t>(v) & mask);
}

std::string shownToolVersion(std::string_view version) {
  std::string out;
  std::size_t start = 0;
  for (int part = 0; part < 4; ++part) {
    std::uint64_t n = 0;
    if (start <= version.size()) {
      const std::size_t end = std::min(version.find('.', start), version.size());
      const std::string_view p = version.substr(start, end - start);
      std::size_t i = p.find_first_not_of(" \t\n\v\f\r");
      bool negative = false;
      if (i != std::string_view::npos && (p[i] == '+' || p[i] == '-')) negative = p[i++] == '-';
      // Digits are read up to the first other character. Unsigned wrap-around on a long number
      // does no harm, since the low byte of the result is still right.
      for (; i < p.size() && p[i] >= '0' && p[i] <= '9'; ++i) n = n * 10 + (p[i] - '0');
      // Negation is modulo 2^64, so "-1" ends up as 255 after the mask.
      if (negative) n = 0 - n;
      start = end + 1;
    }
    out += (part ? "." : "") + std::to_string(n & 0xFF);
  }
  return out;
}

std::string shownEventKind(std::string_view type) {
  if (type == "双击") return "2 (双击)";
  if (type == "长按") return "3 (长按)";
  if (type == "长按释放") return "4 (长按释放)";
  // An unknown or empty type counts as a single click; it is not reported as a fault here.
  return "1 (单击)";
}

std::string shownMethod(std::string_view method) {
  if (method == "SetBrightness") return "2 (SetBrightness)";
  if (method == "SetCurtain") return "3 (SetCurtain)";
  // Any other method text, empty included, is shown as the relay code.
  return "1 (SetRelay)";
}

namespace {

// Gives the raw digest bytes; md5Text turns them into hex.
std::string md5(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), length);
}

// Lower-case hex without separators, or upper-case with one blank between bytes.
std::string hexOf(std::string_view bytes, bool spacedUpper) {
  const char* digits = spacedUpper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    if (spacedUpper && !out.empty()) out += ' ';
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Upper-case digits and an odd length are refused. An empty text is valid and gives an empty
// string, which differs from nullopt. "4f" becomes 4 << 4 | 15, which is 79.
std::optional<std::string> fromLowerHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  auto digit = [](char c) { return c >= 'a' ? c - 'a' + 10 : c - '0'; };
  for (std::size_t i = 0; i < text.size(); i += 2) {
    for (char c : text.substr(i, 2))
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    out += static_cast<char>(digit(text[i]) << 4 | digit(text[i + 1]));
  }
  return out;
}

// The whole text must be one number within 64 bits. A leading minus is accepted; a plus sign,
// blanks, an empty text or an overflow give nullopt.
std::optional<std::int64_t> decimal(std::string_view text) {
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::string_view titleOf(std::string_view blockType) {
  if (blockType == "configInfo") return "编译配置信息";
  if (blockType == "deviceExists") return "设备存在";
  if (blockType == "deviceAction") return "事件动作";
  return "编译块";
}

bool isText(const bj::value& v, std::string_view want) {
  return v.is_string() && std::string_view(v.get_string()) == want;
}

// Boost.JSON walks an object's members in the order they were inserted, so comparing this list
// checks the order of keys as well as their presence.
std::vector<std::string> keysOf(const bj::object& o) {
  std::vector<std::string> keys;
  for (const auto& m : o) keys.emplace_back(m.key());
  return keys;
}

// Compares one log entry with the frame the reader found; faults are prefixed with `where`.
class EntryCheck {
 public:
  // The list is held by reference and must outlive the check. The cursor and the collected fields
  // are not reset, so one object serves one call of run.
  EntryCheck(std::vector<std::string>& faults, std::string where)
      : faults_(faults), where_(std::move(where)) {}

  void run(const bj::value& entry, const image::Frame& frame, std::string_view frameBytes) {
    const bj::object* e = entry.if_object();
    if (e == nullptr) return fault("not an object");
    // This test also protects the at() calls below, which throw when a key is absent.
    if (keysOf(*e) != std::vector<std::string>{"blockType", "title", "fields", "bytes"})
      return fault("keys are not blockType, title, fields, bytes");
    const bj::string* bytes = e->at("bytes").if_string();
    // Wrong bytes, block name or title are recorded without returning, so one run can report
    // several faults of an entry.
    if (bytes == nullptr || *bytes != hexOf(frameBytes, true))
      fault("bytes are not the frame's bytes");
    const std::string_view name = image::blockName(frame.data);
    if (!isText(e->at("blockType"), name)) fault("blockType is not " + std::string(name));
    if (!isText(e->at("title"), titleOf(name))) fault("title is not the block's");

    const bj::array* list = e->at("fields").if_array();
    if (list == nullptr) return fault("fields are not a list");
    // The fields are copied out before any is compared, so one malformed field ends the entry
    // before its values are looked at.
    for (const auto& f : *list) {
      const bj::object* o = f.if_object();
      if (o == nullptr || keysOf(*o) != std::vector<std::string>{"name", "value"} ||
          !o->at("name").is_string() || !o->at("value").is_string())
        return fault("a field is not {name, value} texts");
      fields_.emplace_back(o->at("name").as_string(), o->at("value").as_string());
    }
    // emplace keeps the first value if a path occurs twice.
    for (auto& [path, value] : image::flatFields(frame.data)) shown_.emplace(path, value);
    // From here on the order of the calls is the order the log must follow, because each one
    // consumes the next field.
    expect("帧号", std::to_string(frame.number) + "/" + std::to_string(frame.total));
    expect("长度", std::to_string(frame.length));
    if (name == "configInfo")
      configInfo();
    else if (name == "deviceExists")
      deviceExists();
    else if (name == "deviceAction")
      deviceAction();
    else
      fault("a block the compiler does not write");
    // Only the first surplus field is named, however many follow it.
    if (next_ < fields_.size()) fault("field " + fields_[next_].first + " is one too many");
  }

 private:
  void fault(const std::string& what) { faults_.push_back(where_ + ": " + what); }

  // The next field of the log: its label must be `label`.
  const std::string* take(std::string_view label) {
    if (next_ >= fields_.size()) {
      fault("field " + std::string(label) + " is missing");
      return nullptr;
    }
    // The cursor moves on even when the label is wrong. A renamed field therefore costs one fault,
    // while a left-out field shifts those after it.
    const auto& [name, value] = fields_[next_++];
    if (name != label) {
      fault("field " + name + " where " + std::string(label) + " belongs");
      return nullptr;
    }
    return &value;
  }
  // The next field, whose label is `prefix` followed by a decimal number.
  std::optional<std::pair<std::int64_t, std::string>> takeNumbered(std::string_view prefix) {
    // Unlike take, a field with another label is not consumed here and stays for the next call.
    if (next_ >= fields_.size() || !fields_[next_].first.starts_with(prefix)) {
      fault("field " + std::string(prefix) + "<n> is missing");
      return std::nullopt;
    }
    const auto& [name, value] = fields_[next_++];
    auto n = decimal(std::string_view(name).substr(prefix.size()));
    if (!n) {
      fault("label " + name + " has no number");
      return std::nullopt;
    }
    return std::pair{*n, value};
  }

  std::string shown(std::string_view path) const {
    const auto at = shown_.find(std::string(path));
    // The marker makes a path the image lacks show up as a mismatch in same(), and it ends the
    // loop over actions.
    return at == shown_.end() ? "(absent)" : at->second;
  }
  // `want` is the logged value already put in the reader's form; the image's own value is looked
  // up here.
  void same(std::string_view label, std::string_view path, const std::string& want) {
    if (const std::string got = shown(path); got != want)
      fault(std::string(label) + " shows " + want + ", the image " + std::string(path) + " " + got);
  }
  void expect(std::string_view label, const std::string& want) {
    if (const std::string* v = take(label); v && *v != want)
      fault(std::string(label) + " is " + *v + ", the frame says " + want);
  }
  void text(std::string_view label, std::string_view path, std::size_t width) {
    if (const std::string* v = take(label)) same(label, path, shownField(*v, width));
  }
  // A number field: its value cut to `bytes` bytes is what the image holds at `path`.
  void number(std::string_view label, std::string_view path, int bytes) {
    const std::string* v = take(label);
    if (v == nullptr) return;
    // The logged number may be wider than its field: 70000 in a two-byte field matches an image
    // that shows 4464.
    if (auto n = decimal(*v))
      same(label, path, lowBits(*n, bytes));
    else
      fault(std::string(label) + " is not a number: " + *v);
  }
  // The label must still be in its place; only the value goes uncompared.
  void skip(std::string_view label) { take(label); }

  void configInfo() {
    text("作者", "author", 32);
    if (const std::string* v = take("工具版本"))
      same("工具版本", "toolVersion", shownToolVersion(*v));
    if (const std::string* v = take("发布时间")) same("发布时间", "releaseDate", *v);
    text("酒店名称", "hotelName", 32);
    number("酒店代号", "hotelCode", 4);
    text("项目分组", "hotelGroupName", 32);
    text("房型名称", "roomTypeName", 32);
    number("配置版本", "configVersion", 3);
    text("MCU名称", "mcuName", 64);
  }

  void deviceExists() {
    skip("设备名称");
    number("设备类型", "deviceType", 1);
    number("设备地址", "address", 1);
    number("输入回路数", "inputLoopCount", 2);
    number("输出回路数", "outputLoopCount", 2);
    // The counts come from the image, not from the log, so a log with too few loop fields is
    // reported as missing them. A count that cannot be read is taken as 0.
    const auto inputs = decimal(shown("inputLoopCount")).value_or(0);
    const auto outputs = decimal(shown("outputLoopCount")).value_or(0);
    // For inputs the number in the label is the loop address to compare, and the field's value is
    // not looked at.
    for (std::int64_t k = 0; k < inputs; ++k)
      if (auto f = takeNumbered("输入回路"))
        same("输入回路", "inputLoops[" + std::to_string(k) + "].loopAddr", lowBits(f->first, 2));
    // For outputs it is the other way round: the value is the alias to compare, and the number in
    // the label is not checked.
    for (std::int64_t k = 0; k < outputs; ++k)
      if (auto f = takeNumbered("输出回路"))
        same("输出回路", "outputLoops[" + std::to_string(k) + "].alias", shownField(f->second, 32));
  }

  void deviceAction() {
    skip("输入设备");
    number("输入回路", "loopAddr", 2);
    if (const std::string* v = take("事件类型")) same("事件类型", "eventKind", shownEventKind(*v));
    text("场景别名", "alias", 32);
    number("编译场景号", "sceneNo", 2);
    skip("执行方式");
    if (const std::string* v = take("执行方式码")) {
      // The log may add this remark after the code; it is cut off so that the rest reads as a
      // number.
      const std::string_view note = "（未在条件模型登记）";
      std::string_view code = *v;
      if (code.ends_with(note)) code.remove_suffix(note.size());
      // The code is compared whole, not cut to a field width as number() does.
      if (auto n = decimal(code))
        same("执行方式码", "execModeCode", std::to_string(*n));
      else
        fault("执行方式码 is not a number: " + *v);
    }
    number("动作数", "actionCount", 1);
    // One field per action record; the method is what the text ends with, "→ 方法[<method>]".
    for (std::size_t a = 0; shown("actions[" + std::to_string(a) + "].method") != "(absent)"; ++a) {
      // The loop runs over the action records the reader lists, not over the count checked above,
      // and stops at the first missing field.
      auto f = takeNumbered("动作");
      if (!f) return;
      // Labels count from 1, while the image's paths count from 0.
      if (f->first != static_cast<std::int64_t>(a + 1)) fault("action fields out of order");
      const std::string_view marker = " → 方法[";
      // The last marker is the one that counts, as the text before it might contain the same
      // characters.
      const std::size_t at = f->second.rfind(marker);
      if (at == std::string::npos || !f->second.ends_with(']')) {
        fault("action field without its method: " + f->second);
        continue;
      }
      // The final 1 drops the closing bracket. For "x → 方法[SetCurtain]" the text has 24 bytes, the
      // marker starts at 1 and has 12, so 24 - 1 - 12 - 1 leaves the 10 of the name.
      const std::string method =
          f->second.substr(at + marker.size(), f->second.size() - at - marker.size() - 1);
      same("动作", "actions[" + std::to_string(a) + "].method", shownMethod(method));
    }
  }

  std::vector<std::string>& faults_;
  std::string where_;
  std::vector<std::pair<std::string, std::string>> fields_;
  std::size_t next_ = 0;
  std::unordered_map<std::string, std::string> shown_;  // the reader's fields by path
};

}  // namespace

std::string md5Text(std::string_view bytes) {
  return hexOf(md5(bytes), false);
}

std::vector<std::string> compileAnswerFaults(const bj::value& answer, const std::string* image) {
  std::vector<std::string> faults;
  const bj::object* a = answer.if_object();
  if (a == nullptr) return {"the answer is not an object"};
  if (keysOf(*a) != std::vector<std::string>{"datMd5", "datHex", "logs", "errors"})
    return {"the answer's keys are not datMd5, datHex, logs, errors"};
  if (!a->at("errors").is_null()) faults.push_back("errors is not null");
  const bj::string* hex = a->at("datHex").if_string();
  const auto bytes = hex ? fromLowerHex(*hex) : std::nullopt;
  // Every later step needs the decoded image, so this fault is returned alone.
  if (!bytes) return {"datHex is not lower-case hex"};
  if (image != nullptr && *bytes != *image) faults.push_back("datHex is not the image");
  if (!isText(a->at("datMd5"), md5Text(*bytes))) faults.push_back("datMd5 is not its MD5");

  const image::Inspection in = image::inspect(std::string_view(*bytes));
  for (const auto& f : in.faults)
    faults.push_back("the image reader finds at byte " + std::to_string(f.offset) + ": " + f.what);
  const bj::array* logs = a->at("logs").if_array();
  if (logs == nullptr) return {"logs is not a list"};
  // A differing count is one fault of its own; the entries that do have a frame are still compared
  // below.
  if (logs->size() != in.frames.size())
    faults.push_back(std::to_string(logs->size()) + " log entries for " +
                     std::to_string(in.frames.size()) + " frames");
  for (std::size_t i = 0; i < std::min(logs->size(), in.frames.size()); ++i) {
    const image::Frame& frame = in.frames[i];
    // Each entry gets a fresh checker, and entries are numbered from 1 in the fault texts.
    EntryCheck(faults, "log entry " + std::to_string(i + 1))
        .run((*logs)[i], frame, std::string_view(*bytes).substr(frame.offset, frame.length));
  }
  return faults;
}

}  // namespace answercheck
