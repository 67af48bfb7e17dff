#include "internal/repository/pocketbase/record_filter.h"

#include <algorithm>
#include <functional>
#include <set>

#include "internal/platform/quote.h"
#include "internal/platform/utf8.h"
#include "internal/repository/pocketbase/values.h"

namespace pocketbase {

namespace {

// Read as itself by every supported parser: printable and not the escape character. The
// parser before v0.39.9 (fexpr v0.5.0 scanner.go, scanText) takes every other byte as it is,
// and from v0.39.9 (fexpr v0.6.0) escapes as Go writes them are decoded, so only what Go's
// strconv.Quote leaves as it is reads alike on both (pocketbase v0.39.9
// tools/search/filter_test.go, TestFilterDataBuildExprWithParams). A NUL would end the text
// on both (fexpr scanner.go: eof is rune 0).
bool writable(char32_t c) {
  return c != '\\' && platform::isPrint(c);
}

// The code points of `text` that are writable, from its start; their end offset.
std::size_t writablePrefix(std::string_view text, std::size_t maxLiteral) {
  std::size_t end = 0, literal = 2;
  while (end < text.size()) {
    auto [cp, len] = platform::utf8::decode(text.substr(end));
    if (cp == platform::utf8::kInvalid || !writable(cp)) break;
    std::size_t cost = len + (cp == '"' || cp == '\'' ? 1 : 0);  // a quote may need "\"
    if (literal + cost > maxLiteral) break;
    literal += cost;
    end += len;
  }
  return end;
}

// A writable text above every text that starts with `prefix`: the prefix with its last code
// point raised by one, dropping code points from the end while the raised one is not writable.
// Empty when there is none. UTF-8 keeps code point order in byte order, which is how the
// server's text columns compare: SQLite's BINARY collation (PocketBase v0.23.0 to v0.39.11
// core/field_text.go, ColumnType: "TEXT DEFAULT '' NOT NULL", no collation of its own).
std::string successor(std::string_view prefix) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < prefix.size(); i += platform::utf8::decode(prefix.substr(i)).second)
    starts.push_back(i);
  while (!starts.empty()) {
    std::size_t at = starts.back();
    starts.pop_back();
    char32_t next = platform::utf8::decode(prefix.substr(at)).first + 1;
    if (next <= 0x10FFFF && !(next >= 0xD800 && next <= 0xDFFF) && writable(next)) {
      std::string out(prefix.substr(0, at));
      platform::utf8::append(out, next);
      return out;
    }
  }
  return {};
}

}  // namespace

std::optional<std::string> filterLiteral(std::string_view text) {
  if (writablePrefix(text, std::string_view::npos) != text.size()) return std::nullopt;
  bool doubles = text.find('"') != std::string_view::npos;
  bool singles = text.find('\'') != std::string_view::npos;
  char quote = doubles && !singles ? '\'' : '"';
  std::string out(1, quote);
  for (char c : text) {
    if (c == quote) out += '\\';  // only when the text holds both quote marks
    out += c;
  }
  out += quote;
  return out;
}

TextCondition textEquals(std::string_view field, std::string_view text) {
  if (writablePrefix(text, kMaxLiteralBytes) == text.size())
    return {std::string(field) + " = " + *filterLiteral(text), 1, true};
  std::string_view prefix = text.substr(0, writablePrefix(text, kMaxPrefixBytes));
  if (prefix.empty()) return {"", 0, false};
  std::string lower = std::string(field) + " >= " + *filterLiteral(prefix);
  std::string upper = successor(prefix);
  if (upper.empty()) return {lower, 1, false};
  return {"(" + lower + " && " + std::string(field) + " < " + *filterLiteral(upper) + ")", 2,
          false};
}

RecordFilter& RecordFilter::text(std::string_view field, std::string_view value) {
  TextCondition c = textEquals(field, value);
  add(c.expr, c.expressions);
  if (!c.exact) checks_.emplace_back(field, value);
  return *this;
}

RecordFilter& RecordFilter::number(std::string_view field, std::int64_t value) {
  add(std::string(field) + " = " + std::to_string(value), 1);
  return *this;
}

RecordFilter& RecordFilter::where(std::string_view condition) {
  add(condition, 1);
  return *this;
}

void RecordFilter::add(std::string_view condition, int expressions) {
  if (condition.empty()) return;
  expressions_ += expressions;
  if (!expr_.empty()) expr_ += " && ";
  expr_ += condition;
}

bool RecordFilter::keeps(const Record& record) const {
  return std::all_of(checks_.begin(), checks_.end(), [&](const auto& check) {
    return strVal(record, check.first) == check.second;
  });
}

void RecordFilter::keepMatching(std::vector<Record>& records) const {
  if (checks_.empty()) return;
  std::erase_if(records, [&](const Record& r) { return !keeps(r); });
}

platform::Result<std::vector<Record>> listMatching(Client& client, const platform::Context& ctx,
                                                   std::string_view collection,
                                                   const RecordFilter& filter,
                                                   std::string_view sort,
                                                   std::span<const std::string_view> rawKeys) {
  auto records = client.ListAll(ctx, collection, filter.expr(), rawKeys, sort);
  if (!records) return records;
  filter.keepMatching(*records);
  return records;
}

platform::Result<std::vector<Record>> listMatchingAnyOf(
    Client& client, const platform::Context& ctx, std::string_view collection,
    const RecordFilter& filter, std::string_view field, std::span<const std::string> values,
    std::string_view sort) {
  // One request's share: its values and their conditions joined with ||.
  struct Group {
    std::set<std::string_view, std::less<>> values;
    std::string anyOf;
    int expressions = 0;
  };
  std::vector<Record> kept;
  auto fetch = [&](Group& g) -> platform::Status {
    std::string expr = filter.expr();
    if (!g.anyOf.empty()) expr += (expr.empty() ? "(" : " && (") + g.anyOf + ")";
    auto records = client.ListAll(ctx, collection, expr, {}, sort);
    if (!records) return std::unexpected(records.error());
    for (auto& r : *records)
      if (g.values.contains(strVal(r, field)) && filter.keeps(r)) kept.push_back(std::move(r));
    g = Group();
    return {};
  };

  // The filter's bytes around the || group: " && (" and ")".
  const std::size_t frame = filter.expr().size() + 6;
  Group group, everyRecord;
  std::set<std::string_view> seen;
  for (const auto& value : values) {
    if (!seen.insert(value).second) continue;
    TextCondition c = textEquals(field, value);
    if (c.expr.empty()) {
      everyRecord.values.insert(value);
      continue;
    }
    const std::size_t bytes = frame + group.anyOf.size() + 4 + c.expr.size();  // " || "
    if (!group.values.empty() &&
        (bytes > kMaxFilterBytes ||
         filter.expressions() + group.expressions + c.expressions > kMaxFilterExpressions)) {
      if (auto st = fetch(group); !st) return std::unexpected(st.error());
    }
    if (!group.anyOf.empty()) group.anyOf += " || ";
    group.anyOf += c.expr;
    group.expressions += c.expressions;
    group.values.insert(value);
  }
  if (!group.values.empty())
    if (auto st = fetch(group); !st) return std::unexpected(st.error());
  if (!everyRecord.values.empty())
    if (auto st = fetch(everyRecord); !st) return std::unexpected(st.error());
  return kept;
}

}  // namespace pocketbase
