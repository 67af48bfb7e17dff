#include "internal/platform/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "internal/platform/json_scan.h"
#include "internal/platform/utf8.h"

namespace platform::json {

namespace {

// Where an escaped string is written: straight into the answer, or into a buffer of known
// sufficient size (short strings, which are then appended in one step).
struct StringSink {
  std::string& out;
  void append(const char* p, std::size_t n) { out.append(p, n); }
  void put(char c) { out += c; }
};
struct BufferSink {
  char* at;
  void append(const char* p, std::size_t n) {
    if (n == 0) return;  // an empty view may carry a null pointer, which memcpy must not see
    std::memcpy(at, p, n);
    at += n;
  }
  void put(char c) { *at++ = c; }
};

template <class Sink>
void writeEscape(Sink& out, unsigned code) {
  const auto text = scan::unicodeEscape(code);
  out.append(text.data(), text.size());
}

// The end of the run of valid two- and three-byte UTF-8 sequences from `p` on that are written
// as they are (all but U+2028 and U+2029); `p` itself when there is none. Four-byte sequences
// end the run and take the general path. Chinese text is mostly such runs.
inline const char* skipPlainSequences(const char* p, const char* end) {
  auto byte = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])); };
  while (end - p >= 2) {
    // The sequence's first three bytes, the lead in the low byte.
    std::uint32_t w = byte(0) | byte(1) << 8 | (end - p >= 3 ? byte(2) << 16 : 0);
    std::uint32_t lead = w & 0xFF, b1 = (w >> 8) & 0xFF, b2 = w >> 16;
    if ((w & 0xC0C0F0) == 0x8080E0) {  // 1110xxxx 10xxxxxx 10xxxxxx
      // Only the leads E0, E2 and ED can start a sequence that is not plain.
      if ((0x2005u >> (lead & 0x0F)) & 1) {
        if (lead == 0xE0 && b1 < 0xA0) break;                                 // overlong form
        if (lead == 0xED && b1 >= 0xA0) break;                                // surrogate
        if (lead == 0xE2 && b1 == 0x80 && (b2 == 0xA8 || b2 == 0xA9)) break;  // U+2028, U+2029
      }
      p += 3;
    } else if ((w & 0xC0E0) == 0x80C0 && lead >= 0xC2) {  // 110xxxxx 10xxxxxx, not overlong
      p += 2;
    } else {
      break;
    }
  }
  return p;
}

template <class Sink>
void writeEscaped(Sink& out, std::string_view s) {
  // Bytes that need no escape are copied in runs: `run` is the first byte not yet copied.
  const char* p = s.data();
  const char* const end = p + s.size();
  const char* run = p;
  auto flush = [&] { out.append(run, static_cast<std::size_t>(p - run)); };
  while ((p = scan::skipPlain<true>(p, end)) != end) {
    auto c = static_cast<unsigned char>(*p);
    if (c >= 0x80) {
      if (const char* next = skipPlainSequences(p, end); next != p) {
        p = next;
        continue;
      }
      // Four-byte sequences, U+2028 and U+2029, and invalid bytes.
      auto [cp, len] = utf8::decode(std::string_view(p, end));
      if (cp == utf8::kInvalid) {
        flush();
        out.append("\\ufffd", 6);
        run = ++p;
      } else if (cp == 0x2028 || cp == 0x2029) {
        flush();
        writeEscape(out, cp);
        run = p += len;
      } else {
        p += len;
      }
      continue;
    }
    flush();
    switch (c) {
      case '"':
        out.append("\\\"", 2);
        break;
      case '\\':
        out.append("\\\\", 2);
        break;
      case '\n':
        out.append("\\n", 2);
        break;
      case '\r':
        out.append("\\r", 2);
        break;
      case '\t':
        out.append("\\t", 2);
        break;
      default:  // other control characters and the HTML-sensitive < > &
        writeEscape(out, c);
    }
    run = ++p;
  }
  flush();
}

template <class Sink>
void writeQuoted(Sink& out, std::string_view s) {
  out.put('"');
  writeEscaped(out, s);
  out.put('"');
}

// Strings up to this length are escaped into a buffer on the stack and appended at once; no
// byte takes more than six bytes escaped.
constexpr std::size_t kShortString = 64;

Status writeScalar(std::string& out, const bj::value& v) {
  switch (v.kind()) {
    case bj::kind::null:
      out += "null";
      return {};
    case bj::kind::bool_:
      out += v.get_bool() ? "true" : "false";
      return {};
    case bj::kind::int64: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, v.get_int64());
      out.append(buf, r.ptr);
      return {};
    }
    case bj::kind::uint64: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, v.get_uint64());
      out.append(buf, r.ptr);
      return {};
    }
    case bj::kind::double_:
      if (!std::isfinite(v.get_double())) return fail("json: unsupported value: non-finite number");
      writeDouble(out, v.get_double());
      return {};
    case bj::kind::string:
      writeString(out, v.get_string());
      return {};
    case bj::kind::array:
    case bj::kind::object:
      break;
  }
  return {};
}

// Writes `root` keeping the open arrays and objects on a stack of its own, so that deep
// nesting costs heap rather than call stack. With `sortKeys`, each object's members go out in
// key order: the open object then holds its members' order, never a copy of them.
Status writeValue(std::string& out, const bj::value& root, bool sortKeys) {
  struct Open {
    const bj::value* container;
    std::size_t next;                              // index of the next element to write
    std::vector<const bj::key_value_pair*> order;  // an object's members sorted; empty unsorted
  };
  std::vector<Open> open;
  const bj::value* v = &root;
  while (v != nullptr) {
    if (auto raw = rawText(*v)) {
      if (auto st = writeRaw(out, *raw); !st) return st;
    } else if (v->is_array()) {
      out += '[';
      open.push_back({v, 0, {}});
    } else if (v->is_object()) {
      out += '{';
      open.push_back({v, 0, {}});
      if (sortKeys) {
        auto& order = open.back().order;
        order.reserve(v->get_object().size());
        for (const auto& kv : v->get_object()) order.push_back(&kv);
        std::sort(order.begin(), order.end(),
                  [](const auto* a, const auto* b) { return a->key() < b->key(); });
      }
    } else if (auto st = writeScalar(out, *v); !st) {
      return st;
    }
    // The next value to write: the next element of the innermost open container that has
    // one, closing the finished containers on the way.
    v = nullptr;
    while (v == nullptr && !open.empty()) {
      Open& top = open.back();
      if (top.container->is_array()) {
        const auto& a = top.container->get_array();
        if (top.next < a.size()) {
          if (top.next > 0) out += ',';
          v = &a[top.next++];
          continue;
        }
        out += ']';
      } else {
        const auto& o = top.container->get_object();
        if (top.next < o.size()) {
          if (top.next > 0) out += ',';
          const auto& kv = top.order.empty() ? *(o.begin() + static_cast<std::ptrdiff_t>(top.next))
                                             : *top.order[top.next];
          ++top.next;
          writeString(out, kv.key());
          out += ':';
          v = &kv.value();
          continue;
        }
        out += '}';
      }
      open.pop_back();
    }
  }
  return {};
}

const char* kindName(const bj::value& v) {
  switch (v.kind()) {
    case bj::kind::null:
      return "null";
    case bj::kind::bool_:
      return "bool";
    case bj::kind::int64:
    case bj::kind::uint64:
    case bj::kind::double_:
      return "number";
    case bj::kind::string:
      return "string";
    case bj::kind::array:
      return "array";
    case bj::kind::object:
      return "object";
  }
  return "value";
}

}  // namespace

void writeString(std::string& out, std::string_view s) {
  if (s.size() <= kShortString) {
    char buffer[2 + 6 * kShortString];
    BufferSink sink{buffer};
    writeQuoted(sink, s);
    out.append(buffer, static_cast<std::size_t>(sink.at - buffer));
    return;
  }
  StringSink sink{out};
  writeQuoted(sink, s);
}

void writeStringContent(std::string& out, std::string_view s) {
  StringSink sink{out};
  writeEscaped(sink, s);
}

void writeDouble(std::string& out, double d) {
  char buf[64];
  double a = std::fabs(d);
  // Whole numbers below 2^53 (except -0) are their own shortest digits: every integer there is
  // a double, so no shorter digits followed by zeros read back as the same one.
  if (a < 9007199254740992.0 && d == std::trunc(d) && (d != 0 || !std::signbit(d))) {
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(d));
    out.append(buf, r.ptr);
    return;
  }
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    out.append(buf, r.ptr);
    return;
  }
  // Plain decimal built from the shortest round-trip digits: fixed-format conversion would
  // print every exact digit of a large integral double instead.
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  bool neg = sci.front() == '-';
  if (neg) sci.remove_prefix(1);
  auto e = sci.find('e');
  int exp = std::atoi(std::string(sci.substr(e + 1)).c_str());
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  if (neg) out += '-';
  if (exp < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out += digits;
  } else if (static_cast<std::size_t>(exp) + 1 >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(exp) + 1 - digits.size(), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(exp) + 1);
    out += '.';
    out.append(digits, static_cast<std::size_t>(exp) + 1);
  }
}

Status write(std::string& out, const bj::value& v) {
  return writeValue(out, v, false);
}

bool withinDepth(const bj::value& v, std::size_t limit) {
  struct Level {
    const bj::value* value;
    std::size_t depth;  // of the value's own container
  };
  std::vector<Level> work{{&v, 1}};
  while (!work.empty()) {
    const Level l = work.back();
    work.pop_back();
    if (!l.value->is_structured()) continue;
    if (l.depth > limit) return false;
    if (const bj::object* o = l.value->if_object()) {
      for (const auto& m : *o) work.push_back({&m.value(), l.depth + 1});
    } else {
      for (const bj::value& e : l.value->get_array()) work.push_back({&e, l.depth + 1});
    }
  }
  return true;
}

bool withinDepth(const bj::object& o, std::size_t limit) {
  if (limit == 0) return false;
  for (const auto& m : o)
    if (!withinDepth(m.value(), limit - 1)) return false;
  return true;
}

Status writeSorted(std::string& out, const bj::value& v) {
  return writeValue(out, v, true);
}

Status writeSorted(std::string& out, const bj::object& o) {
  // The members in key order, as writeValue orders them, without a value holding a copy.
  boost::container::small_vector<const bj::key_value_pair*, 16> order;
  order.reserve(o.size());
  for (const auto& kv : o) order.push_back(&kv);
  std::sort(order.begin(), order.end(),
            [](const auto* a, const auto* b) { return a->key() < b->key(); });
  out += '{';
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i > 0) out += ',';
    writeString(out, order[i]->key());
    out += ':';
    if (auto st = writeValue(out, order[i]->value(), true); !st) return st;
  }
  out += '}';
  return {};
}

Result<std::string> toText(const bj::value& v) {
  std::string out;
  if (auto st = writeValue(out, v, false); !st) return std::unexpected(st.error());
  return out;
}

bj::value sortedKeys(const bj::value& v) {
  bj::value out = v;
  // Sorts every object in place, walking with a stack of its own (deep values cannot
  // exhaust the call stack).
  std::vector<bj::value*> stack{&out};
  std::vector<std::pair<std::string, bj::value>> entries;
  const auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
  while (!stack.empty()) {
    bj::value* cur = stack.back();
    stack.pop_back();
    if (cur->is_array()) {
      for (auto& e : cur->get_array()) stack.push_back(&e);
      continue;
    }
    if (!cur->is_object()) continue;
    auto& obj = cur->get_object();
    entries.clear();
    entries.reserve(obj.size());
    for (auto& kv : obj) entries.emplace_back(std::string(kv.key()), std::move(kv.value()));
    std::sort(entries.begin(), entries.end(), byKey);
    obj.clear();
    for (auto& [key, value] : entries) obj.emplace(key, std::move(value));
    for (auto& kv : obj) stack.push_back(&kv.value());
  }
  return out;
}

Error typeError(std::string_view want, const bj::value& got) {
  return ErrDecode.withText(std::string("json: cannot unmarshal ") + kindName(got) + " into " +
                            std::string(want));
}

Status decodeInto(const bj::value& v, std::string& out) {
  if (!v.is_string()) return fail(typeError("string", v));
  out.assign(v.get_string().data(), v.get_string().size());
  return {};
}

Status decodeInto(const bj::value& v, bool& out) {
  if (!v.is_bool()) return fail(typeError("bool", v));
  out = v.get_bool();
  return {};
}

Status decodeInto(const bj::value& v, double& out) {
  if (v.is_double())
    out = v.get_double();
  else if (v.is_int64())
    out = static_cast<double>(v.get_int64());
  else if (v.is_uint64())
    out = static_cast<double>(v.get_uint64());
  else
    return fail(typeError("number", v));
  return {};
}

Status decodeInto(const bj::value& v, bj::value& out) {
  out = v;
  return {};
}

Status decodeInto(const bj::value& v, bj::object& out) {
  if (!v.is_object()) return fail(typeError("object", v));
  out = v.get_object();
  return {};
}

Result<std::int64_t> toInt64(const bj::value& v) {
  if (v.is_int64()) return v.get_int64();
  if (v.is_uint64()) {
    if (v.get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return fail(ErrDecode.withText("json: number out of range"));
    return static_cast<std::int64_t>(v.get_uint64());
  }
  if (v.is_double()) {
    double d = v.get_double();
    if (d != std::trunc(d)) return fail(ErrDecode.withText("json: number has a fraction"));
    if (d < -9223372036854775808.0 || d >= 9223372036854775808.0)
      return fail(ErrDecode.withText("json: number out of range"));
    return static_cast<std::int64_t>(d);
  }
  return fail(typeError("integer", v));
}

bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

namespace {

// The ASCII letter `key` starts with under simple case folding, and its length in bytes;
// {0, 0} when it starts with no letter that folds to ASCII.
std::pair<char, std::size_t> foldedLetter(std::string_view key) {
  char c = key[0];
  if (c >= 'A' && c <= 'Z') return {static_cast<char>(c - 'A' + 'a'), 1};
  if (key.starts_with("\xC5\xBF")) return {'s', 2};      // U+017F LATIN SMALL LETTER LONG S
  if (key.starts_with("\xE2\x84\xAA")) return {'k', 3};  // U+212A KELVIN SIGN
  return {c, 1};
}

}  // namespace

bool keyMatches(std::string_view recordKey, std::string_view key) {
  std::size_t i = 0;
  for (char want : recordKey) {
    if (i == key.size()) return false;
    if (want >= 'A' && want <= 'Z') want = static_cast<char>(want - 'A' + 'a');
    auto [got, len] = foldedLetter(key.substr(i));
    if (got != want) return false;
    i += len;
  }
  return i == key.size();
}

const Fields::Entry* Fields::find(std::string_view key) const {
  for (const auto& e : entries_)
    if (e.key == key) return &e;
  for (const auto& e : entries_)
    if (keyMatches(e.key, key)) return &e;
  return nullptr;
}

Status Fields::decode(const bj::value& v) const {
  if (v.is_null()) return {};
  if (!v.is_object()) return fail(typeError("object", v));
  for (const auto& kv : v.get_object()) {
    const Entry* match = find(kv.key());
    if (!match || kv.value().is_null()) continue;
    auto st = match->custom >= 0
                  ? custom_[static_cast<std::size_t>(match->custom)].fromValue(kv.value())
                  : match->fromValue(kv.value(), match->target, *match);
    if (!st) return st;
  }
  return {};
}

bool Fields::share(const void* record, std::size_t size) {
  const auto begin = reinterpret_cast<std::uintptr_t>(record);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    const auto at = reinterpret_cast<std::uintptr_t>(e.target);
    if (e.custom >= 0 || at < begin || at >= begin + size) return false;
    for (std::size_t j = 0; j < i; ++j)
      if (entries_[j].key == e.key) return false;
  }
  // Such a key is read from text as the very bytes it is written in, which decodeAt compares
  // the text with before it reads a key (TextSource::nextMember).
  for (Entry& e : entries_)
    e.plain = !e.key.empty() && std::ranges::all_of(e.key, [](char c) {
      return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    });
  return true;
}

bool Fields::decode(TextSource& in, const void* built, void* record, bool inOrder) const {
  // Targets move by the distance between the two records (wrapping, as unsigned numbers do).
  const std::uintptr_t shift =
      reinterpret_cast<std::uintptr_t>(record) - reinterpret_cast<std::uintptr_t>(built);
  // The fields set so far, by position in the table.
  std::uint64_t seen = 0;
  std::size_t expected = 0;  // the entry after the last one matched
  bool null = false;
  if (!in.beginObjectOrNull(null)) return false;
  if (null) return true;
  if (entries_.size() > 64) return false;
  for (;;) {
    // Keys usually come in the table's order: the entry after the last match is tried on the
    // text itself. Otherwise the exact key is the one find() gives first, as keys are unique.
    const Entry* next = inOrder && expected < entries_.size() && entries_[expected].plain
                            ? &entries_[expected]
                            : nullptr;
    TextSource::Member member{};
    bool end = false;
    if (!in.nextMember(next ? next->key : std::string_view(), member, end)) return false;
    if (end) return true;
    const Entry* match = member.expected ? next : find(member.key);
    if (!match) {
      if (!in.value()) return false;  // unknown: read (it must be valid) and dropped
      continue;
    }
    const auto position = static_cast<std::size_t>(match - entries_.data());
    expected = position + 1;
    const auto bit = std::uint64_t{1} << position;
    if (seen & bit) return false;
    seen |= bit;
    if (member.null) {
      if (!in.skipNull()) return false;
    } else if (match->custom >= 0) {
      const Custom& c = custom_[static_cast<std::size_t>(match->custom)];
      if (c.fromText) {
        if (!c.fromText(in)) return false;
      } else {
        auto value = in.value();
        if (!value || !c.fromValue(*value)) return false;
      }
    } else {
      void* target =
          reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(match->target) + shift);
      if (!match->fromText(in, target, *match)) return false;
    }
  }
}

}  // namespace platform::json
