// Reading JSON text: one parser for values and for raw values kept as text.
//
// Boost.JSON's own parser rounds some decimal numbers one unit off and refuses escaped lone
// surrogates, so the text is read here: numbers through std::from_chars, every string made
// valid UTF-8 (U+FFFD for invalid bytes and lone surrogates), and the value built with
// Boost.JSON's value_stack. The same scanner copies a raw value as its compact text.

#include <algorithm>
#include <boost/json/value_stack.hpp>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "internal/platform/json.h"
#include "internal/platform/json_scan.h"
#include "internal/platform/utf8.h"

namespace platform::json {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The end of the run of valid multi-byte sequences from `p` on; `p` itself when the byte there
// starts none. Two- and three-byte sequences (Chinese text) take a short path.
inline const char* skipValidSequences(const char* p, const char* end) {
  auto byte = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])); };
  while (p != end && static_cast<unsigned char>(*p) >= 0x80) {
    if (end - p >= 3) {
      std::uint32_t w = byte(0) | byte(1) << 8 | byte(2) << 16;
      std::uint32_t lead = w & 0xFF, b1 = (w >> 8) & 0xFF;
      if ((w & 0xC0C0F0) == 0x8080E0 && !(lead == 0xE0 && b1 < 0xA0) &&
          !(lead == 0xED && b1 >= 0xA0)) {
        p += 3;
        continue;
      }
    }
    auto [cp, len] = utf8::decode(std::string_view(p, static_cast<std::size_t>(end - p)));
    if (cp == utf8::kInvalid) break;
    p += len;
  }
  return p;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The key that marks a raw value inside a value tree (see rawValue). It holds bytes that are
// never valid UTF-8, so no key read from text can equal it.
constexpr std::string_view kRawKey = "\xC0\xC1raw";

// Whether `key` names a record key of `keys` (matched as record keys are).
bool isRawKey(std::string_view key, std::span<const std::string_view> keys) {
  for (std::string_view k : keys)
    if (keyMatches(k, key)) return true;
  return false;
}

}  // namespace

namespace detail {

// Reads JSON text from `p`. In Build mode values go onto a value_stack; in Text mode the
// value's compact text goes to `out`: white space dropped, strings and numbers as written,
// except that invalid UTF-8 and escaped lone surrogates become U+FFFD, and < > & U+2028 U+2029
// are escaped as every answer escapes them. TextSource reads with it piece by piece, on the
// same rules as Build mode.
class Reader {
 public:
  enum class Mode { Build, Text };

  Reader(std::string_view text, bj::storage_ptr sp, std::span<const std::string_view> rawKeys)
      : p_(text.data()),
        begin_(text.data()),
        end_(text.data() + text.size()),
        rawKeys_(rawKeys),
        storage_(std::move(sp)) {
    stack_.reset(storage_);
  }

  // Reads one value; `whole` asks that nothing but white space follows it.
  Result<bj::value> build(bool whole) {
    if (!value<Mode::Build>()) return failure();
    if (whole && !atEndAfterSpace()) return fail(ErrDecode.withText("json: text after the value"));
    return stack_.release();
  }

  // Appends the compact text of one value to `out`; `whole` as above.
  Status text(std::string& out, bool whole) {
    out_ = &out;
    if (!value<Mode::Text>()) return failure();
    if (whole && !atEndAfterSpace()) return fail(ErrDecode.withText("json: text after the value"));
    return {};
  }

  // ---- piece by piece (TextSource) ----

  TextSource::Next next() {
    skipSpace();
    if (p_ == end_) return TextSource::Next::Other;
    switch (*p_) {
      case 'n':
        return TextSource::Next::Null;
      case '"':
        return TextSource::Next::String;
      case '[':
        return TextSource::Next::Array;
      case '{':
        return TextSource::Next::Object;
      default:
        return TextSource::Next::Other;
    }
  }

  bool nextString(std::string_view& text) {
    skipSpace();
    if (p_ == end_ || *p_ != '"') return false;
    return decodedString(text);
  }

  // The next value in `storage`; a number or literal without the value_stack.
  std::optional<bj::value> nextValue(const bj::storage_ptr& storage) {
    skipSpace();
    if (p_ == end_) return std::nullopt;
    if (*p_ == '"' || *p_ == '[' || *p_ == '{') {
      stack_.reset(storage);
      if (!value<Mode::Build>()) return std::nullopt;
      return stack_.release();
    }
    bj::value scalar(storage);
    scalar_ = &scalar;
    const bool ok = value<Mode::Build>();
    scalar_ = nullptr;
    if (!ok) return std::nullopt;
    return scalar;
  }

  // Straight to the number or literal, as value() would read it.
  bool nextScalar(bj::value& out) {
    skipSpace();
    if (p_ == end_ || *p_ == '"' || *p_ == '[' || *p_ == '{' || *p_ == 'n') return false;
    scalar_ = &out;
    bool ok;
    if (*p_ == 't')
      ok = literal<Mode::Build>("true");
    else if (*p_ == 'f')
      ok = literal<Mode::Build>("false");
    else
      ok = number<Mode::Build>();
    scalar_ = nullptr;
    return ok;
  }

  const bj::storage_ptr& storage() const { return storage_; }

  bool open(bool object) {
    skipSpace();
    if (p_ == end_ || *p_ != (object ? '{' : '[') || frames_.size() >= kMaxDepth) return false;
    ++p_;
    frames_.push_back({object, 0});
    return true;
  }

  // Moves to the next member or element of the innermost open container; `end` when it closes
  // instead.
  bool nextItem(bool& end) {
    Frame& f = frames_.back();
    skipSpace();
    if (p_ == end_) return false;
    end = *p_ == (f.object ? '}' : ']');
    if (end) {
      ++p_;
      frames_.pop_back();
      return true;
    }
    if (f.count++ > 0) {
      if (*p_ != ',') return false;
      ++p_;
    }
    return true;
  }

  bool key(std::string_view& text) {
    if (!nextString(text)) return false;
    skipSpace();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    return true;
  }

 private:
  struct Frame {
    bool object;
    std::size_t count;  // members or elements read so far
  };

  std::unexpected<Error> failure() const {
    return fail(
        ErrDecode.withText("json: " + error_ + " at offset " + std::to_string(p_ - begin_)));
  }
  bool stop(const char* why) {
    error_ = why;
    return false;
  }
  bool unexpected() {
    return stop(p_ == end_ ? "unexpected end of JSON input" : "invalid character");
  }

  void skipSpace() {
    while (p_ != end_ && isSpace(*p_)) ++p_;
  }
  bool atEndAfterSpace() {
    skipSpace();
    return p_ == end_;
  }

  // Reads the value at `p_`, containers included, without recursion.
  template <Mode M>
  bool value() {
    const std::size_t base = frames_.size();
    for (;;) {
      // A value is expected at p_.
      skipSpace();
      if (p_ == end_) return unexpected();
      switch (*p_) {
        case '{':
        case '[': {
          const bool object = *p_ == '{';
          if (frames_.size() >= kMaxDepth) return stop("nesting too deep");
          if constexpr (M == Mode::Text) *out_ += *p_;
          ++p_;
          skipSpace();
          if (p_ != end_ && *p_ == (object ? '}' : ']')) {
            ++p_;
            if constexpr (M == Mode::Text)
              *out_ += object ? '}' : ']';
            else if (object)
              stack_.push_object(0);
            else
              stack_.push_array(0);
            break;
          }
          frames_.push_back({object, 0});
          if (!object) continue;
          bool captured = false;
          if (!member<M>(captured)) return false;
          if (!captured) continue;
          break;
        }
        case '"':
          if (!string<M, false>()) return false;
          break;
        case 't':
          if (!literal<M>("true")) return false;
          break;
        case 'f':
          if (!literal<M>("false")) return false;
          break;
        case 'n':
          if (!literal<M>("null")) return false;
          break;
        default:
          if (!number<M>()) return false;
      }
      // A value was read: close the containers it completes, up to the next value.
      for (;;) {
        if (frames_.size() == base) return true;
        Frame& f = frames_.back();
        ++f.count;
        skipSpace();
        if (p_ == end_) return unexpected();
        const char close = f.object ? '}' : ']';
        if (*p_ == close) {
          ++p_;
          if constexpr (M == Mode::Text)
            *out_ += close;
          else if (f.object)
            stack_.push_object(f.count);
          else
            stack_.push_array(f.count);
          frames_.pop_back();
          continue;
        }
        if (*p_ != ',') return stop("invalid character after a value");
        ++p_;
        if constexpr (M == Mode::Text) *out_ += ',';
        if (!f.object) break;
        bool captured = false;
        if (!member<M>(captured)) return false;
        if (!captured) break;
      }
    }
  }

  // Reads a member's key and colon. A member whose key is one of the raw keys has its value
  // read here as text (`captured`); the value tree then holds the raw value node.
  template <Mode M>
  bool member(bool& captured) {
    skipSpace();
    if (p_ == end_ || *p_ != '"') return unexpected();
    if (!string<M, true>()) return false;
    skipSpace();
    if (p_ == end_ || *p_ != ':') return unexpected();
    ++p_;
    if constexpr (M == Mode::Text) {
      *out_ += ':';
    } else if (!rawKeys_.empty() && isRawKey(lastKey_, rawKeys_)) {
      std::string raw;
      out_ = &raw;
      if (!value<Mode::Text>()) return false;
      out_ = nullptr;
      stack_.push_key(kRawKey);
      stack_.push_string(raw);
      stack_.push_object(1);
      captured = true;
    }
    return true;
  }

  template <Mode M>
  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0)
      return unexpected();
    p_ += word.size();
    if constexpr (M == Mode::Text) {
      out_->append(word);
    } else if (scalar_ != nullptr) {
      if (word[0] == 'n')
        *scalar_ = nullptr;
      else
        *scalar_ = word[0] == 't';
    } else if (word[0] == 'n') {
      stack_.push_null();
    } else {
      stack_.push_bool(word[0] == 't');
    }
    return true;
  }

  // ---- strings ----

  // Reads the string at `p_` (on its quote). Build mode: the decoded text goes onto the stack
  // as a key or a string (a key is also kept in `lastKey_` when raw keys are asked for). Text
  // mode: the string as written, corrected as the class comment says.
  template <Mode M, bool Key>
  bool string() {
    if constexpr (M == Mode::Text) {
      std::string_view unused;
      return scanString<M>(unused);
    } else {
      std::string_view text;
      if (!decodedString(text)) return false;
      if constexpr (Key) {
        if (!rawKeys_.empty()) lastKey_.assign(text);
        stack_.push_key(text);
      } else {
        stack_.push_string(text);
      }
      return true;
    }
  }

  // The decoded text of the string at `p_` (on its quote): a view of the input, or of `buf_`
  // until the next string is read.
  bool decodedString(std::string_view& text) { return scanString<Mode::Build>(text); }

  // Reads the string at `p_` (on its quote); Build mode sets `text` to the decoded text.
  template <Mode M>
  bool scanString(std::string_view& text) {
    ++p_;
    const char* run = p_;  // first byte not yet copied
    bool copied = false;   // whether buf_ holds the start of the text (Build mode)
    if constexpr (M == Mode::Text) *out_ += '"';
    auto flush = [&] {
      if constexpr (M == Mode::Text) {
        out_->append(run, static_cast<std::size_t>(p_ - run));
      } else {
        if (!copied) buf_.clear();
        copied = true;
        buf_.append(run, static_cast<std::size_t>(p_ - run));
      }
    };
    for (;;) {
      p_ = scan::skipPlain<M == Mode::Text>(p_, end_);
      if (p_ == end_) return unexpected();
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') break;
      if (c == '\\') {
        flush();
        if (!escape<M>()) return false;
        run = p_;
      } else if (c < 0x20) {
        return stop("control character in string");
      } else if (c < 0x80) {  // Text mode: < > &
        flush();
        appendEscape(c);
        run = ++p_;
      } else if (M == Mode::Build) {
        if (const char* next = skipValidSequences(p_, end_); next != p_) {
          p_ = next;
          continue;
        }
        flush();
        buf_.append(kReplacement, 3);
        run = ++p_;
      } else {
        auto [cp, len] = utf8::decode(std::string_view(p_, static_cast<std::size_t>(end_ - p_)));
        if (cp != utf8::kInvalid && cp != 0x2028 && cp != 0x2029) {
          p_ += len;
          continue;
        }
        flush();
        if (cp == utf8::kInvalid)
          out_->append(kReplacement, 3);
        else
          appendEscape(static_cast<unsigned>(cp));
        run = p_ += len;
      }
    }
    if constexpr (M == Mode::Text) {
      flush();
      *out_ += '"';
    } else {
      text = std::string_view(run, static_cast<std::size_t>(p_ - run));
      if (copied) {
        flush();
        text = buf_;
      }
    }
    ++p_;
    return true;
  }

  // Reads the escape at `p_` (on its backslash).
  template <Mode M>
  bool escape() {
    if (end_ - p_ < 2) return unexpected();
    const char kind = p_[1];
    if (kind != 'u') {
      char decoded;
      switch (kind) {
        case '"':
        case '\\':
        case '/':
          decoded = kind;
          break;
        case 'b':
          decoded = '\b';
          break;
        case 'f':
          decoded = '\f';
          break;
        case 'n':
          decoded = '\n';
          break;
        case 'r':
          decoded = '\r';
          break;
        case 't':
          decoded = '\t';
          break;
        default:
          return stop("invalid escape in string");
      }
      if constexpr (M == Mode::Text)
        out_->append(p_, 2);
      else
        buf_ += decoded;
      p_ += 2;
      return true;
    }
    int unit = hexUnit(p_);
    if (unit < 0) return stop("invalid escape in string");
    const char* start = p_;
    p_ += 6;
    char32_t cp = static_cast<char32_t>(unit);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A high surrogate counts only with the low surrogate escaped right after it.
      int low = end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u' ? hexUnit(p_) : -1;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
             (static_cast<char32_t>(low) - 0xDC00);
        p_ += 6;
      } else {
        cp = 0xFFFD;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if constexpr (M == Mode::Text) {
      if (cp == 0xFFFD && unit != 0xFFFD)
        out_->append("\\ufffd");
      else if (cp == '<' || cp == '>' || cp == '&' || cp == 0x2028 || cp == 0x2029)
        appendEscape(static_cast<unsigned>(cp));  // the spelling every answer uses
      else
        out_->append(start, static_cast<std::size_t>(p_ - start));
    } else {
      utf8::append(buf_, cp);
    }
    return true;
  }

  // The code unit of the \uXXXX escape at `at`, or -1.
  int hexUnit(const char* at) const {
    if (end_ - at < 6) return -1;
    int unit = 0;
    for (int i = 2; i < 6; ++i) {
      int h = hexValue(at[i]);
      if (h < 0) return -1;
      unit = unit * 16 + h;
    }
    return unit;
  }

  void appendEscape(unsigned code) {
    const auto text = scan::unicodeEscape(code);
    out_->append(text.data(), text.size());
  }

  // ---- numbers ----

  template <Mode M>
  bool number() {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_) return unexpected();
    std::uint64_t mantissa = 0;
    int digits = 0;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      for (; p_ != end_ && *p_ >= '0' && *p_ <= '9'; ++p_, ++digits)
        if (digits < 19) mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p_ - '0');
    } else {
      return stop("invalid character");
    }
    bool integral = true;
    if (p_ != end_ && *p_ == '.') {
      integral = false;
      if (!digitsFollow()) return false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      if (p_ + 1 != end_ && (p_[1] == '+' || p_[1] == '-')) ++p_;
      if (!digitsFollow()) return false;
    }
    if constexpr (M == Mode::Text) {
      out_->append(start, static_cast<std::size_t>(p_ - start));
      return true;
    } else {
      if (integral && digits <= 19) {
        // Up to 19 digits fit in 64 bits unsigned; the kind follows Boost.JSON: int64 when it
        // fits, else uint64, else double.
        if (!negative) {
          if (mantissa <= static_cast<std::uint64_t>(INT64_MAX))
            pushInt64(static_cast<std::int64_t>(mantissa));
          else
            pushUint64(mantissa);
          return true;
        }
        if (mantissa <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
          pushInt64(static_cast<std::int64_t>(0 - mantissa));
          return true;
        }
      } else if (integral && digits == 20 && !negative) {
        std::uint64_t n = 0;
        if (std::from_chars(start, p_, n).ec == std::errc()) {
          pushUint64(n);
          return true;
        }
      }
      double d = 0;
      auto [ptr, ec] = std::from_chars(start, p_, d);
      if (ec == std::errc::result_out_of_range) {
        if (!tiny(start, p_)) return stop("number out of range");
        d = negative ? -0.0 : 0.0;
      } else if (ec != std::errc() || ptr != p_) {
        return stop("invalid number");
      }
      pushDouble(d);
      return true;
    }
  }

  // A number goes to `scalar_` when one is asked for, else onto the stack.
  void pushInt64(std::int64_t n) {
    if (scalar_ != nullptr)
      *scalar_ = n;
    else
      stack_.push_int64(n);
  }
  void pushUint64(std::uint64_t n) {
    if (scalar_ != nullptr)
      *scalar_ = n;
    else
      stack_.push_uint64(n);
  }
  void pushDouble(double d) {
    if (scalar_ != nullptr)
      *scalar_ = d;
    else
      stack_.push_double(d);
  }

  // Moves past the '.', 'e', 'E' or sign at p_ and the digits after it (one at least).
  bool digitsFollow() {
    ++p_;
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return unexpected();
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return true;
  }

  // Whether the valid number text [s, e) that from_chars found out of range is below the
  // smallest subnormal (it rounds to zero) rather than above the largest double.
  static bool tiny(const char* s, const char* e) {
    // The decimal exponent of the first significant digit: -1 for 0.5, 0 for 5, 1 for 50.
    long long position = 0;
    bool point = false, significant = false;
    const char* q = s;
    if (*q == '-') ++q;
    for (; q != e && *q != 'e' && *q != 'E'; ++q) {
      if (*q == '.') {
        point = true;
        continue;
      }
      if (!significant && *q == '0') {
        if (point) --position;
        continue;
      }
      if (!significant) {
        significant = true;
        if (point) --position;
        continue;
      }
      if (!point) ++position;
    }
    if (!significant) return true;
    long long exponent = 0;
    if (q != e) {
      ++q;
      bool minus = *q == '-';
      if (*q == '-' || *q == '+') ++q;
      for (; q != e; ++q) exponent = std::min(exponent * 10 + (*q - '0'), 1000000000LL);
      if (minus) exponent = -exponent;
    }
    return position + exponent < 0;
  }

  const char* p_;
  const char* const begin_;
  const char* const end_;
  std::span<const std::string_view> rawKeys_;
  bj::storage_ptr storage_;
  bj::value_stack stack_;
  bj::value* scalar_ = nullptr;  // where a number or literal read alone goes (nextValue)
  std::vector<Frame> frames_;
  std::string buf_;      // a string's decoded text, when it differs from the input
  std::string lastKey_;  // the last key read, when raw keys are asked for
  std::string* out_ = nullptr;
  std::string error_;
};

}  // namespace detail

Result<bj::value> read(std::string_view text, const ReadOptions& options) {
  detail::Reader reader(text, options.storage, options.rawKeys);
  return reader.build(options.whole);
}

Result<bj::value> parse(std::string_view text, bj::storage_ptr storage) {
  return read(text, {.storage = std::move(storage)});
}

Result<bj::value> parseDocument(std::string_view text, bj::storage_ptr storage) {
  return read(text, {.whole = true, .storage = std::move(storage)});
}

// ---- piece by piece ----

TextSource::TextSource(std::string_view text, bj::storage_ptr storage)
    : reader_(std::make_unique<detail::Reader>(text, std::move(storage),
                                               std::span<const std::string_view>{})) {}
TextSource::~TextSource() = default;

TextSource::Next TextSource::next() {
  return reader_->next();
}
bool TextSource::string(std::string_view& text) {
  return reader_->nextString(text);
}
std::optional<bj::value> TextSource::value() {
  return reader_->nextValue(reader_->storage());
}
std::optional<bj::value> TextSource::value(bj::storage_ptr storage) {
  return reader_->nextValue(storage);
}
bool TextSource::scalar(bj::value& out) {
  return reader_->nextScalar(out);
}
bool TextSource::skipNull() {
  return reader_->next() == Next::Null && reader_->nextValue({}).has_value();
}
bool TextSource::beginObject() {
  return reader_->open(true);
}
bool TextSource::beginArray() {
  return reader_->open(false);
}
bool TextSource::nextMember(std::string_view& key, bool& end) {
  return reader_->nextItem(end) && (end || reader_->key(key));
}
bool TextSource::nextElement(bool& end) {
  return reader_->nextItem(end);
}

// ---- raw values ----

Result<RawJson> RawJson::fromText(std::string_view text) {
  RawJson raw;
  detail::Reader reader(text, {}, {});
  if (auto st = reader.text(raw.text_, true); !st) return std::unexpected(st.error());
  return raw;
}

bj::value toValue(const RawJson& raw) {
  if (raw.empty()) return nullptr;
  bj::object node;
  node.emplace(kRawKey, raw.text());
  return node;
}

std::optional<std::string_view> rawText(const bj::value& v) {
  if (!v.is_object()) return std::nullopt;
  const auto& o = v.get_object();
  if (o.size() != 1 || o.begin()->key() != kRawKey || !o.begin()->value().is_string())
    return std::nullopt;
  const auto& s = o.begin()->value().get_string();
  return std::string_view(s.data(), s.size());
}

Status decodeInto(const bj::value& v, RawJson& out) {
  if (auto text = rawText(v)) {
    if (*text == "null") return {};  // as for any field
    auto raw = RawJson::fromText(*text);
    if (!raw) return std::unexpected(raw.error());
    out = std::move(*raw);
    return {};
  }
  // A value that was not read from text as a raw value: its own compact text.
  auto text = toText(v);
  if (!text) return std::unexpected(text.error());
  auto raw = RawJson::fromText(*text);
  if (!raw) return std::unexpected(raw.error());
  out = std::move(*raw);
  return {};
}

Status writeRaw(std::string& out, std::string_view text) {
  detail::Reader reader(text, {}, {});
  return reader.text(out, true);
}

}  // namespace platform::json
