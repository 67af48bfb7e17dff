/*
 * Turns schema text into checked collection values. Control runs downward: the whole text is
 * parsed as JSON, each entry becomes a collection, and each of its index statements is read by a
 * small word cursor. Fields are read before indexes, because index columns are checked against
 * them. The first problem ends the reading, and its error gains the name of the place on the way
 * up, so a caller gets either everything or one message.
 */
#include "internal/repository/pocketbase/schema.h"

#include <cctype>

#include "internal/platform/json.h"

namespace pocketbase {

namespace bj = boost::json;

namespace {

// A small reader of SQL words, quoted names and punctuation.
class SqlWords {
 public:
  explicit SqlWords(std::string_view s) : s_(s) {}

  void skipSpace() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  // Skips space first, so trailing blanks count as the end.
  bool atEnd() {
    skipSpace();
    return i_ >= s_.size();
  }
  // The next bare word, upper-cased for keyword tests, without consuming it.
  std::string peekKeyword() {
    // Leaves `i_` on the first character of the word, which `keyword` relies on when it advances
    // by the word's length.
    skipSpace();
    std::size_t j = i_;
    std::string out;
    while (j < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[j])) || s_[j] == '_'))
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(s_[j++])));
    return out;
  }
  // `word` must be given in upper case; the text may use any case. Whole words are compared, so
  // INDEXES does not match INDEX. A mismatch consumes nothing but leading space, which lets
  // callers test for optional words one after another.
  bool keyword(std::string_view word) {
    if (peekKeyword() != word) return false;
    i_ += word.size();
    return true;
  }
  bool punct(char c) {
    skipSpace();
    if (i_ >= s_.size() || s_[i_] != c) return false;
    ++i_;
    return true;
  }
  // A name: bare, or between backticks, double quotes or brackets.
  bool name(std::string& out) {
    skipSpace();
    out.clear();
    if (i_ >= s_.size()) return false;
    char open = s_[i_];
    // Zero marks a bare name, which has no closing character.
    char close = open == '`' ? '`' : open == '"' ? '"' : open == '[' ? ']' : 0;
    if (close) {
      std::size_t end = s_.find(close, i_ + 1);
      if (end == std::string_view::npos) return false;
      // For `[a b]` read from position 0, `end` is 4, so the name is the 3 characters `a b` and
      // reading goes on at 5.
      out = std::string(s_.substr(i_ + 1, end - i_ - 1));
      i_ = end + 1;
      return !out.empty();
    }
    // A bare name ends at the first character that is not a letter, digit or underscore; at
    // punctuation it stays empty and the call fails.
    while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_'))
      out += s_[i_++];
    return !out.empty();
  }
  // Skips a column's trailing COLLATE x / ASC / DESC.
  void skipColumnSuffix() {
    // Loops because suffixes can follow each other, as in `COLLATE NOCASE DESC`. Each further pass
    // has consumed a word, so the loop ends.
    for (;;) {
      if (keyword("ASC") || keyword("DESC")) continue;
      if (keyword("COLLATE")) {
        std::string ignored;
        name(ignored);
        continue;
      }
      return;
    }
  }

 private:
  // A view, not a copy: the statement text must outlive the reader.
  std::string_view s_;
  std::size_t i_ = 0;
};

// A member that is absent, not a string or empty gives the same "missing" error, so a returned
// text is never empty.
platform::Result<std::string> textMember(const bj::object& o, std::string_view key,
                                         std::string_view where) {
  auto it = o.find(key);
  if (it == o.end() || !it->value().is_string() || it->value().get_string().empty())
    return platform::fail(std::string(where) + ": missing \"" + std::string(key) + "\"");
  return std::string(it->value().get_string());
}

}  // namespace

// Compares names exactly, case included. The pointer leads into `fields` and becomes invalid when
// that vector grows or the collection goes away.
const SchemaField* SchemaCollection::field(std::string_view fieldName) const {
  for (const auto& f : fields)
    if (f.name == fieldName) return &f;
  return nullptr;
}

// `CREATE UNIQUE INDEX i ON t (x, y DESC)` gives `unique` true and the columns x and y. Reading
// stops at the closing parenthesis, so a WHERE clause survives only in `sql`. An expression such
// as `lower(x)` is refused, since "(" follows the name.
platform::Result<SchemaIndex> parseIndex(std::string_view sql) {
  SchemaIndex idx;
  idx.sql = std::string(sql);
  SqlWords w(sql);
  auto bad = [&](std::string_view why) {
    return platform::fail("index \"" + std::string(sql) + "\": " + std::string(why));
  };
  if (!w.keyword("CREATE")) return bad("expected CREATE");
  idx.unique = w.keyword("UNIQUE");
  if (!w.keyword("INDEX")) return bad("expected INDEX");
  if (w.keyword("IF")) {
    if (!w.keyword("NOT") || !w.keyword("EXISTS")) return bad("expected IF NOT EXISTS");
  }
  if (!w.name(idx.name)) return bad("expected the index name");
  if (!w.keyword("ON")) return bad("expected ON");
  if (!w.name(idx.table)) return bad("expected the table name");
  if (!w.punct('(')) return bad("expected (");
  // Runs at least once, so an empty column list fails, as does a comma with no name after it.
  do {
    std::string column;
    if (!w.name(column)) return bad("expected a column name");
    w.skipColumnSuffix();
    idx.columns.push_back(std::move(column));
  } while (w.punct(','));
  if (!w.punct(')')) return bad("expected )");
  return idx;
}

platform::Result<SchemaCollection> parseCollection(const bj::object& definition) {
  SchemaCollection c;
  c.definition = definition;
  auto name = textMember(definition, "name", "collection");
  if (!name) return std::unexpected(name.error());
  c.name = *name;
  const std::string where = "collection " + c.name;
  // An absent or null list counts as empty; any other value that is not an array is an error.
  if (auto it = definition.find("fields"); it != definition.end() && !it->value().is_null()) {
    if (!it->value().is_array()) return platform::fail(where + ": \"fields\" is not a list");
    for (const auto& f : it->value().get_array()) {
      if (!f.is_object()) return platform::fail(where + ": a field is not an object");
      auto fieldName = textMember(f.get_object(), "name", where + " field");
      if (!fieldName) return std::unexpected(fieldName.error());
      auto type = textMember(f.get_object(), "type", where + " field " + *fieldName);
      if (!type) return std::unexpected(type.error());
      if (c.field(*fieldName))
        return platform::fail(where + ": field " + *fieldName + " given twice");
      c.fields.push_back({*fieldName, *type, f.get_object()});
    }
  }
  if (auto it = definition.find("indexes"); it != definition.end() && !it->value().is_null()) {
    if (!it->value().is_array()) return platform::fail(where + ": \"indexes\" is not a list");
    for (const auto& sql : it->value().get_array()) {
      if (!sql.is_string()) return platform::fail(where + ": an index is not a text");
      auto idx = parseIndex(sql.get_string());
      if (!idx) return platform::fail(idx.error().wrap(where));
      for (const auto& column : idx->columns) {
        // Every indexed column has to be listed among the fields, even one like `id`.
        if (!c.field(column))
          return platform::fail(where + ": index " + idx->name + " names unknown field " + column);
      }
      c.indexes.push_back(std::move(*idx));
    }
  }
  return c;
}

platform::Result<std::vector<SchemaCollection>> parseSchema(std::string_view text) {
  auto parsed = platform::json::parse(text);
  if (!parsed) return platform::fail(parsed.error().wrap("schema"));
  if (!parsed->is_array()) return platform::fail("schema: not a list of collections");
  std::vector<SchemaCollection> out;
  for (const auto& entry : parsed->get_array()) {
    if (!entry.is_object()) return platform::fail("schema: a collection is not an object");
    auto c = parseCollection(entry.get_object());
    if (!c) return platform::fail(c.error().wrap("schema"));
    // Names must be unique across the schema, compared exactly with those already accepted.
    for (const auto& seen : out) {
      if (seen.name == c->name)
        return platform::fail("schema: collection " + c->name + " given twice");
    }
    out.push_back(std::move(*c));
  }
  return out;
}

}  // namespace pocketbase
