#include "internal/image/report.h"

#include <charconv>

#include "internal/image/shown_text.h"
#include "internal/platform/json.h"

namespace image {

namespace {

namespace bj = platform::json::bj;

void appendNumber(std::string& out, std::uint64_t v) {
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  out.append(buf, end);
}

void appendTwoDigits(std::string& out, unsigned char v) {
  if (v < 10) out += '0';
  appendNumber(out, v);
}

void appendHex(std::string& out, std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
}

std::string hex4(std::uint16_t v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {'0', 'x', kDigits[v >> 12], kDigits[v >> 8 & 15], kDigits[v >> 4 & 15], kDigits[v & 15]};
}

std::string_view shownName(std::string_view blockData) {
  std::string_view name = blockName(blockData);
  if (!name.empty()) return name;
  return blockData.empty() ? "empty block" : "block of another type";
}

// Top-level fields one per line; each list record on one line.
class TextSink : public FieldSink {
 public:
  explicit TextSink(std::string& out) : out_(out) {}
  void field(std::string_view name, const Value& value) override {
    if (inRecord_) {
      out_ += ' ';
      out_.append(name);
      out_ += '=';
    } else {
      out_.append("  ");
      out_.append(name);
      out_.append(": ");
    }
    appendShownValue(out_, value);
    if (!inRecord_) out_ += '\n';
  }
  void beginList(std::string_view name) override {
    out_.append("  ");
    out_.append(name);
    out_.append(":\n");
  }
  void beginRecord(std::size_t index) override {
    out_.append("    [");
    appendNumber(out_, index);
    out_ += ']';
    inRecord_ = true;
  }
  void endRecord() override {
    out_ += '\n';
    inRecord_ = false;
  }
  void endList() override {}

 private:
  std::string& out_;
  bool inRecord_ = false;
};

bj::value jsonValue(const Value& value, std::string& scratch) {
  switch (value.kind) {
    case Value::Kind::Number:
      return value.number;
    case Value::Kind::Code: {
      bj::object code;
      code.emplace("code", value.number);
      if (!value.meaning.empty()) code.emplace("name", value.meaning);
      return code;
    }
    default:
      scratch.clear();
      appendShownValue(scratch, value);
      return bj::string(scratch);
  }
}

class JsonSink : public FieldSink {
 public:
  explicit JsonSink(bj::object& fields) : fields_(fields), current_(&fields) {}
  void field(std::string_view name, const Value& value) override {
    current_->emplace(name, jsonValue(value, scratch_));
  }
  void beginList(std::string_view name) override {
    list_ = &fields_.emplace(name, bj::array()).first->value().as_array();
  }
  void beginRecord(std::size_t) override { current_ = &list_->emplace_back(bj::object()).as_object(); }
  void endRecord() override { current_ = &fields_; }
  void endList() override { list_ = nullptr; }

 private:
  bj::object& fields_;
  bj::object* current_;
  bj::array* list_ = nullptr;
  std::string scratch_;
};

class FlatSink : public FieldSink {
 public:
  void field(std::string_view name, const Value& value) override {
    std::string shown;
    appendShownValue(shown, value);
    fields.emplace_back(prefix_ + std::string(name), std::move(shown));
  }
  void beginList(std::string_view name) override { list_ = name; }
  void beginRecord(std::size_t index) override {
    prefix_ = std::string(list_) + "[" + std::to_string(index) + "].";
  }
  void endRecord() override { prefix_.clear(); }
  void endList() override {}

  std::vector<std::pair<std::string, std::string>> fields;

 private:
  std::string_view list_;
  std::string prefix_;
};

}  // namespace

void appendShownValue(std::string& out, const Value& value) {
  switch (value.kind) {
    case Value::Kind::Number:
      appendNumber(out, value.number);
      return;
    case Value::Kind::Code:
      appendNumber(out, value.number);
      if (!value.meaning.empty()) {
        out.append(" (");
        out.append(value.meaning);
        out += ')';
      }
      return;
    case Value::Kind::Text:
      appendShownText(out, value.bytes);
      return;
    case Value::Kind::Date: {
      auto b = [&](std::size_t i) { return static_cast<unsigned char>(value.bytes[i]); };
      std::uint64_t year = static_cast<std::uint64_t>(b(0)) << 8 | b(1);
      if (year < 1000) out.append(year < 10 ? "000" : year < 100 ? "00" : "0");
      appendNumber(out, year);
      constexpr char kSeparators[] = {'-', '-', ' ', ':', ':'};
      for (std::size_t i = 2; i < 7; ++i) {
        out += kSeparators[i - 2];
        appendTwoDigits(out, b(i));
      }
      return;
    }
    case Value::Kind::Version:
      for (std::size_t i = 0; i < value.bytes.size(); ++i) {
        if (i > 0) out += '.';
        appendNumber(out, static_cast<unsigned char>(value.bytes[i]));
      }
      return;
    case Value::Kind::Bytes:
      appendHex(out, value.bytes);
      return;
  }
}

void appendTextReport(std::string& out, const Inspection& in) {
  out.append("image: ");
  appendNumber(out, in.size);
  out.append(" bytes, ");
  appendNumber(out, in.frames.size());
  out.append(" frames, padding ");
  appendNumber(out, in.padding);
  out.append(in.sound() ? ": sound\n" : ": damaged\n");
  TextSink sink(out);
  for (const Frame& f : in.frames) {
    out.append("frame ");
    appendNumber(out, f.position);
    out.append(" at offset ");
    appendNumber(out, f.offset);
    out.append(": number ");
    appendNumber(out, f.number);
    out += '/';
    appendNumber(out, f.total);
    out.append(", length ");
    appendNumber(out, f.length);
    out.append(", CRC ");
    out.append(hex4(f.storedCrc));
    out.append(f.crcOk ? " ok, " : f.complete ? " wrong, " : " unchecked, ");
    out.append(shownName(f.data));
    out += '\n';
    describeBlock(f.data, sink);
  }
  if (in.faults.empty()) return;
  out.append("faults: ");
  appendNumber(out, in.faults.size());
  out += '\n';
  for (const Fault& fault : in.faults) {
    if (fault.frame == 0) {
      out.append("  image, offset ");
    } else {
      out.append("  frame ");
      appendNumber(out, fault.frame);
      out.append(", offset ");
    }
    appendNumber(out, fault.offset);
    out.append(": ");
    out.append(fault.what);
    out += '\n';
  }
}

void appendJsonReport(std::string& out, const Inspection& in) {
  bj::array frames;
  frames.reserve(in.frames.size());
  for (const Frame& f : in.frames) {
    bj::object frame;
    frame.emplace("position", f.position);
    frame.emplace("offset", f.offset);
    frame.emplace("number", f.number);
    frame.emplace("total", f.total);
    frame.emplace("length", f.length);
    frame.emplace("crc", hex4(f.storedCrc));
    frame.emplace("crcOk", f.crcOk);
    frame.emplace("complete", f.complete);
    frame.emplace("blockType", blockName(f.data));
    bj::object fields;
    JsonSink sink(fields);
    describeBlock(f.data, sink);
    frame.emplace("fields", std::move(fields));
    frames.emplace_back(std::move(frame));
  }
  bj::array faults;
  for (const Fault& fault : in.faults) {
    bj::object entry;
    entry.emplace("frame", fault.frame);
    entry.emplace("offset", fault.offset);
    entry.emplace("fault", fault.what);
    faults.emplace_back(std::move(entry));
  }
  bj::object doc;
  doc.emplace("size", in.size);
  doc.emplace("sound", in.sound());
  doc.emplace("padding", in.padding);
  doc.emplace("frames", std::move(frames));
  doc.emplace("faults", std::move(faults));
  // Every value is finite: writing cannot fail.
  (void)platform::json::write(out, doc);
  out += '\n';
}

std::vector<std::pair<std::string, std::string>> flatFields(std::string_view blockData) {
  FlatSink sink;
  describeBlock(blockData, sink);
  return std::move(sink.fields);
}

}  // namespace image
