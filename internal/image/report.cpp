/*
 * Renders inspected images as readable text, as JSON and as flat path and value pairs. Each form
 * has its own FieldSink; describeBlock walks a block and calls the sink's field, list and record
 * methods, so layout knowledge stays out of the sinks. Values go through appendShownValue in all
 * three forms, except that JSON writes numbers and codes in its own structure. Output is appended
 * to the caller's string, whose earlier content is kept.
 */
#include "internal/image/report.h"

#include <charconv>

#include "internal/image/crc_text.h"
#include "internal/image/shown_text.h"
#include "internal/platform/json.h"

namespace image {

namespace {

void appendNumber(std::string& out, std::uint64_t v) {
  if (v < 10) {  // most fields of a room: addresses, delays, units, counts
    out += static_cast<char>('0' + v);
    return;
  }
  // A 64-bit value has at most 20 decimal digits, so to_chars cannot run out of room and its error
  // code is not checked.
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  out.append(buf, end);
}

// Pads to at least two digits but does not cut: 7 gives 07 and 123 gives 123.
void appendTwoDigits(std::string& out, unsigned char v) {
  if (v < 10) out += '0';
  appendNumber(out, v);
}

void appendHex(std::string& out, std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // With unsigned bytes, b >> 4 stays in 0..15; a negative char would index before the digits.
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
}

// Top-level fields one per line; each list record on one line.
class TextSink : public FieldSink {
 public:
  explicit TextSink(std::string& out) : out_(out) {}
  void field(std::string_view name, const Value& value) override {
    // The same call serves both layouts: outside a record a field is its own line, such as name:
    // 5, and inside one it joins the record's line, as in [0] a=1 b=2.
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
  // Nothing to close, since endRecord has already ended the last line.
  void endList() override {}

 private:
  std::string& out_;
  bool inRecord_ = false;
};

// Writes a block's fields as the members of a JSON object, straight as text.
class JsonSink : public FieldSink {
 public:
  explicit JsonSink(std::string& out) : out_(out) {}
  void field(std::string_view name, const Value& value) override {
    member(name);
    switch (value.kind) {
      case Value::Kind::Number:
        appendNumber(out_, value.number);
        return;
      case Value::Kind::Code:
        out_.append("{\"code\":");
        appendNumber(out_, value.number);
        // A code without a known meaning is written with its number alone, so readers of the JSON
        // must treat name as optional.
        if (!value.meaning.empty()) {
          out_.append(",\"name\":");
          platform::json::writeString(out_, value.meaning);
        }
        out_ += '}';
        return;
      default:
        // The remaining kinds become JSON strings. They are built in a buffer first because
        // writeString has to escape the finished text; the buffer is kept to reuse its capacity.
        scratch_.clear();
        appendShownValue(scratch_, value);
        platform::json::writeString(out_, scratch_);
    }
  }
  void beginList(std::string_view name) override {
    member(name);
    out_ += '[';
  }
  void beginRecord(std::size_t index) override {
    // The comma depends on the index, so records must be numbered from 0 within each list.
    out_.append(index == 0 ? "{" : ",{");
    // A record is a new object, whose first member takes no comma.
    first_ = true;
  }
  void endRecord() override {
    out_ += '}';
    // Back in the enclosing object, the list itself was already a member, so the next field needs
    // a comma.
    first_ = false;
  }
  void endList() override { out_ += ']'; }

 private:
  // Field names are the layouts' own ASCII identifiers: quoted as they are, nothing to escape.
  void member(std::string_view name) {
    out_.append(first_ ? "\"" : ",\"");
    first_ = false;
    out_.append(name);
    out_.append("\":");
  }

  std::string& out_;
  bool first_ = true;
  std::string scratch_;
};

class FlatSink : public FieldSink {
 public:
  void field(std::string_view name, const Value& value) override {
    std::string shown;
    appendShownValue(shown, value);
    fields.emplace_back(prefix_ + std::string(name), std::move(shown));
  }
  // Keeps only a view, so the name passed in must stay valid until the last record of the list has
  // begun.
  void beginList(std::string_view name) override { list_ = name; }
  void beginRecord(std::size_t index) override {
    // Record 2 of a list named x gives the prefix x[2]. and a field y in it the path x[2].y.
    prefix_ = std::string(list_) + "[" + std::to_string(index) + "].";
  }
  // Without this, fields after the list would carry the last record's prefix.
  void endRecord() override { prefix_.clear(); }
  void endList() override {}

  std::vector<std::pair<std::string, std::string>> fields;

 private:
  std::string_view list_;
  std::string prefix_;
};

}  // namespace

// The switch has no default: a kind added to Value without a case here would append nothing.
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
      // The year is stored high byte first: 0x07 0xE8 is 7 * 256 + 232 = 2024. A date value must
      // have at least 7 bytes, as b does not check its index.
      std::uint64_t year = static_cast<std::uint64_t>(b(0)) << 8 | b(1);
      // Pads the year to four digits: 5 gives 0005 and 450 gives 0450.
      if (year < 1000) out.append(year < 10 ? "000" : year < 100 ? "00" : "0");
      appendNumber(out, year);
      constexpr char kSeparators[] = {'-', '-', ' ', ':', ':'};
      // Bytes 2 to 6 are month, day, hour, minute and second, each preceded by its separator. They
      // are not range-checked, so a month of 13 is shown as 13.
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
  // The report is a few times the image's size; growing it step by step would copy it again
  // and again.
  out.reserve(out.size() + in.size * 4);
  out.append("image: ");
  appendNumber(out, in.size);
  out.append(" bytes, ");
  appendNumber(out, in.frames.size());
  out.append(" frames, padding ");
  appendNumber(out, in.padding);
  out.append(in.sound() ? ": sound\n" : ": damaged\n");
  // One sink serves all frames, because endRecord leaves it in the state for top-level fields.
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
    out.append(crcText(f.storedCrc));
    // An incomplete frame has crcOk false as well, so complete is tested before calling the CRC
    // wrong.
    out.append(f.crcOk ? " ok, " : f.complete ? " wrong, " : " unchecked, ");
    out.append(blockLabel(f.data));
    out += '\n';
    describeBlock(f.data, sink);
  }
  if (in.faults.empty()) return;
  out.append("faults: ");
  appendNumber(out, in.faults.size());
  out += '\n';
  for (const Fault& fault : in.faults) {
    // Frame 0 marks a fault of the image as a whole or of bytes outside every frame.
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
  out.reserve(out.size() + in.size * 8);
  // Writes a numeric member with the character that goes before it: a comma by default, or an
  // opening brace for the first member of an object.
  auto member = [&](std::string_view name, std::uint64_t v, char before = ',') {
    out += before;
    platform::json::writeString(out, name);
    out += ':';
    appendNumber(out, v);
  };
  member("size", in.size, '{');
  out.append(in.sound() ? ",\"sound\":true" : ",\"sound\":false");
  member("padding", in.padding);
  out.append(",\"frames\":[");
  for (std::size_t i = 0; i < in.frames.size(); ++i) {
    const Frame& f = in.frames[i];
    if (i > 0) out += ',';
    member("position", f.position, '{');
    member("offset", f.offset);
    member("number", f.number);
    member("total", f.total);
    member("length", f.length);
    // The CRC text holds only hex digits and an x, so it can be quoted without escaping.
    out.append(",\"crc\":\"" + crcText(f.storedCrc) + "\"");
    out.append(f.crcOk ? ",\"crcOk\":true" : ",\"crcOk\":false");
    out.append(f.complete ? ",\"complete\":true" : ",\"complete\":false");
    out.append(",\"blockType\":");
    platform::json::writeString(out, blockName(f.data));
    out.append(",\"fields\":{");
    // Each frame needs a new sink, since the first field of its object must come without a comma.
    JsonSink sink(out);
    describeBlock(f.data, sink);
    // Closes the fields object and then the frame.
    out.append("}}");
  }
  out.append("],\"faults\":[");
  for (std::size_t i = 0; i < in.faults.size(); ++i) {
    if (i > 0) out += ',';
    member("frame", in.faults[i].frame, '{');
    member("offset", in.faults[i].offset);
    out.append(",\"fault\":");
    platform::json::writeString(out, in.faults[i].what);
    out += '}';
  }
  out.append("]}\n");
}

std::vector<std::pair<std::string, std::string>> flatFields(std::string_view blockData) {
  FlatSink sink;
  describeBlock(blockData, sink);
  return std::move(sink.fields);
}

}  // namespace image
