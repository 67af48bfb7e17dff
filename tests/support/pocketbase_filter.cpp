/*
 * Parses a filter text into a tree of comparisons and evaluates that tree against JSON records.
 * The parser pulls one token at a time from the lexer and keeps it as its single token of
 * look-ahead; its methods go down by precedence from || to && to a comparison or a group in
 * parentheses. Lexer and parser write to the caller's one error string, and a null node or a false
 * return passes the failure up. The finished nodes own copies of their texts and literals, so the
 * filter can outlive the text it was read from, and matching changes nothing in it.
 */
#include "support/pocketbase_filter.h"

#include <charconv>
#include <vector>

#include "internal/platform/utf8.h"

namespace support {

namespace bj = boost::json;

namespace {

// Limits how many parentheses may stand open at once. Each level adds parser calls to the stack,
// so an endless run of "(" is refused instead of exhausting it.
constexpr int kMaxNesting = 200;

struct Token {
  enum Kind { End, Field, Literal, Op, And, Or, Open, Close } kind = End;
  std::string text;  // field name or operator
  bj::value literal;
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isIdentStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '@';
}
bool isIdentPart(char c) {
  return isIdentStart(c) || (c >= '0' && c <= '9') || c == '.';
}

class Lexer {
 public:
  // Keeps a view, not a copy, of the text, so the text has to live as long as the lexer. Without a
  // NUL, find gives npos and the whole text stays.
  Lexer(std::string_view s, FilterEscapes escapes)
      : s_(s.substr(0, s.find('\0'))), escapes_(escapes) {}

  // Reads one token into `t`. The end of the text is a success with kind End; false comes with
  // `error` set. Two-character operators are tried before single ones, or ">=" would split into
  // ">" and "=".
  bool next(Token& t, std::string& error) {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n')) ++i_;
    t = Token{};
    if (i_ >= s_.size()) return true;
    char c = s_[i_];
    auto two = s_.substr(i_, 2);
    if (two == "&&" || two == "||") {
      t.kind = two == "&&" ? Token::And : Token::Or;
      i_ += 2;
      return true;
    }
    if (c == '(' || c == ')') {
      t.kind = c == '(' ? Token::Open : Token::Close;
      ++i_;
      return true;
    }
    if (two == "!=" || two == ">=" || two == "<=" || two == "!~") {
      t.kind = Token::Op;
      t.text = std::string(two);
      i_ += 2;
      return true;
    }
    if (c == '=' || c == '>' || c == '<' || c == '~') {
      t.kind = Token::Op;
      t.text = std::string(1, c);
      ++i_;
      return true;
    }
    if (c == '"' || c == '\'')
      return escapes_ == FilterEscapes::Fexpr05 ? quotedFexpr05(t, error) : quoted(t, error);
    if (c == '-' || (c >= '0' && c <= '9')) return number(t, error);
    if (isIdentStart(c)) {
      std::size_t start = i_;
      while (i_ < s_.size() && isIdentPart(s_[i_])) ++i_;
      std::string word(s_.substr(start, i_ - start));
      if (word == "true" || word == "false") {
        t.kind = Token::Literal;
        t.literal = word == "true";
      } else if (word == "null") {
        // The literal stays the JSON null that the fresh token holds.
        t.kind = Token::Literal;
      } else {
        t.kind = Token::Field;
        t.text = std::move(word);
      }
      return true;
    }
    error = "unexpected character at " + std::to_string(i_);
    return false;
  }

 private:
  bool quoted(Token& t, std::string& error) {
    char quote = s_[i_++];
    std::string out;
    while (i_ < s_.size() && s_[i_] != quote) {
      char c = s_[i_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) break;
      char e = s_[i_++];
      int digits = 0;
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'a':
          out += '\a';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'v':
          out += '\v';
          break;
        case 'x':
          digits = 2;
          break;
        case 'u':
          digits = 4;
          break;
        case 'U':
          digits = 8;
          break;
        default:
          out += e;  // \" \' \\ and any other escaped byte as itself
      }
      if (digits == 0) continue;
      char32_t v = 0;
      for (int k = 0; k < digits; ++k) {
        int h = i_ < s_.size() ? hexValue(s_[i_]) : -1;
        if (h < 0) {
          error = "bad escape in text";
          return false;
        }
        v = v * 16 + static_cast<char32_t>(h);
        ++i_;
      }
      if (digits == 2)
        out += static_cast<char>(v);
      else
        platform::utf8::append(out, v);
    }
    if (i_ >= s_.size()) {
      error = "unterminated text";
      return false;
    }
    ++i_;
    t.kind = Token::Literal;
    t.literal = bj::string(out);
    return true;
  }

  // fexpr v0.5.0 scanner.go, scanText: the text ends at the first quote mark whose preceding
  // character is not a backslash; then each backslash-quote pair becomes the quote mark.
  bool quotedFexpr05(Token& t, std::string& error) {
    char quote = s_[i_++];
    std::size_t start = i_;
    char prev = 0;
    while (i_ < s_.size() && !(s_[i_] == quote && prev != '\\')) prev = s_[i_++];
    if (i_ >= s_.size()) {
      error = "invalid quoted text";
      return false;
    }
    std::string_view raw = s_.substr(start, i_ - start);
    ++i_;
    std::string out;
    for (std::size_t k = 0; k < raw.size(); ++k) {
      // Drops just the backslash; the quote mark after it is added on the next round. Any other
      // backslash, also one before the other kind of quote mark, is kept.
      if (raw[k] == '\\' && k + 1 < raw.size() && raw[k + 1] == quote) continue;
      out += raw[k];
    }
    t.kind = Token::Literal;
    t.literal = bj::string(out);
    return true;
  }

  bool number(Token& t, std::string& error) {
    std::size_t start = i_;
    if (s_[i_] == '-') ++i_;
    bool fraction = false;
    while (i_ < s_.size() && ((s_[i_] >= '0' && s_[i_] <= '9') || s_[i_] == '.')) {
      fraction |= s_[i_] == '.';
      ++i_;
    }
    std::string_view text = s_.substr(start, i_ - start);
    t.kind = Token::Literal;
    if (fraction) {
      double d = 0;
      auto r = std::from_chars(text.data(), text.data() + text.size(), d);
      // from_chars stops at the second point of "1.2.3", so the check of the end pointer refuses
      // it.
      if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
        error = "bad number";
        return false;
      }
      t.literal = d;
    } else {
      std::int64_t n = 0;
      auto r = std::from_chars(text.data(), text.data() + text.size(), n);
      // Refuses a lone "-" and integers outside the 64-bit range; the latter are not turned into
      // decimals.
      if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
        error = "bad number";
        return false;
      }
      t.literal = n;
    }
    return true;
  }

  std::string_view s_;
  FilterEscapes escapes_;
  std::size_t i_ = 0;
};

struct Operand {
  bool isField = false;
  std::string field;
  bj::value literal;

  // The value for `record`; nullptr for a field the record lacks or holds null in.
  const bj::value* resolve(const bj::object& record) const {
    // A null literal gives a pointer to a JSON null, not nullptr, so it differs here from a
    // missing field.
    if (!isField) return &literal;
    auto it = record.find(field);
    return it == record.end() || it->value().is_null() ? nullptr : &it->value();
  }
};

// The empty value of the type of `v`: what an unset collection field of that type holds.
bj::value emptyLike(const bj::value& v) {
  if (v.is_string()) return bj::string();
  if (v.is_bool()) return false;
  if (v.is_number()) return std::int64_t{0};
  return nullptr;
}

// Ignores the case of ASCII letters only, as SQLite's LIKE does by default: "ABC" contains "b",
// but "É" and "é" differ. An empty needle is contained in any text.
bool contains(std::string_view hay, std::string_view needle) {
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  };
  return lower(hay).find(lower(needle)) != std::string::npos;
}

// Brings two values of one type to an order of -1, 0 or 1 and then applies the operator. Values of
// different types are never equal, so of the operators only != and !~ hold between them. Booleans
// and nulls have no order: < and >= are false even between equal ones.
bool compare(const bj::value& a, std::string_view op, const bj::value& b) {
  int order = 0;
  bool ordered = true;
  if (a.is_number() && b.is_number()) {
    // Compared as integers, since doubles above 2^53 would make neighbouring numbers equal.
    if (a.is_int64() && b.is_int64())
      order = a.get_int64() < b.get_int64() ? -1 : a.get_int64() > b.get_int64() ? 1 : 0;
    else {
      double x = a.to_number<double>(), y = b.to_number<double>();
      order = x < y ? -1 : x > y ? 1 : 0;
    }
  } else if (a.is_string() && b.is_string()) {
    if (op == "~") return contains(a.get_string(), b.get_string());
    if (op == "!~") return !contains(a.get_string(), b.get_string());
    auto c = std::string_view(a.get_string()).compare(std::string_view(b.get_string()));
    order = c < 0 ? -1 : c > 0 ? 1 : 0;
  } else if (a.is_bool() && b.is_bool()) {
    order = a.get_bool() == b.get_bool() ? 0 : 1;
    ordered = false;
  } else if (a.is_null() && b.is_null()) {
    order = 0;
    ordered = false;
  } else {
    return op == "!=" || op == "!~";
  }
  if (op == "=") return order == 0;
  if (op == "!=") return order != 0;
  if (!ordered) return false;
  if (op == "<") return order < 0;
  if (op == "<=") return order <= 0;
  if (op == ">") return order > 0;
  if (op == ">=") return order >= 0;
  return false;
}

// A node of the tree: a comparison uses left, op and right, a join uses children, and the default
// kind All uses neither and matches any record.
class Node : public PocketBaseFilter {
 public:
  enum Kind { All, Compare, And, Or } kind = All;
  Operand left, right;
  std::string op;
  std::vector<std::unique_ptr<Node>> children;

  int comparisons() const override {
    int n = kind == Compare ? 1 : 0;
    for (const auto& c : children) n += c->comparisons();
    return n;
  }

  void collectFields(std::vector<std::string>& out) const override {
    if (kind == Compare) {
      if (left.isField) out.push_back(left.field);
      if (right.isField) out.push_back(right.field);
    }
    for (const auto& c : children) c->collectFields(out);
  }

  bool matches(const bj::object& record) const override {
    switch (kind) {
      case All:
        return true;
      case Compare: {
        const bj::value* a = left.resolve(record);
        const bj::value* b = right.resolve(record);
        // These hold the values put in for absent sides, since a and b only point. For a record
        // without `score`, `score < 5` becomes 0 < 5 and holds; two absent sides both become null
        // and are equal.
        bj::value emptyA, emptyB;
        if (!a) {
          if (b) emptyA = emptyLike(*b);
          a = &emptyA;
        }
        if (!b) {
          emptyB = emptyLike(*a);
          b = &emptyB;
        }
        return compare(*a, op, *b);
      }
      case And:
        for (const auto& c : children)
          if (!c->matches(record)) return false;
        return true;
      case Or:
        for (const auto& c : children)
          if (c->matches(record)) return true;
        return false;
    }
    return false;
  }
};

class Parser {
 public:
  Parser(std::string_view text, FilterEscapes escapes, std::string& error)
      : lex_(text, escapes), error_(error) {}

  std::unique_ptr<Node> parseAll() {
    if (!advance()) return nullptr;
    if (tok_.kind == Token::End) return std::make_unique<Node>();
    auto n = parseOr(0);
    if (n && tok_.kind != Token::End) return failWith("unexpected token after expression");
    return n;
  }

 private:
  bool advance() { return lex_.next(tok_, error_); }

  // Keeps the first reason, so a lexer error is not replaced by a vaguer one from the parser.
  std::unique_ptr<Node> failWith(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return nullptr;
  }

  std::unique_ptr<Node> parseOr(int depth) {
    return parseJoined(depth, Token::Or, Node::Or, &Parser::parseAnd);
  }
  std::unique_ptr<Node> parseAnd(int depth) {
    return parseJoined(depth, Token::And, Node::And, &Parser::parsePrimary);
  }

  // Reads parts joined by one operator into a single flat node; a lone part comes back unwrapped.
  // `a=1 || b=2 && c=3` gives an Or of a=1 and an And of the other two, because each part of the
  // Or is itself a whole && run.
  std::unique_ptr<Node> parseJoined(int depth, Token::Kind joiner, Node::Kind kind,
                                    std::unique_ptr<Node> (Parser::*part)(int)) {
    auto first = (this->*part)(depth);
    if (!first || tok_.kind != joiner) return first;
    auto n = std::make_unique<Node>();
    n->kind = kind;
    n->children.push_back(std::move(first));
    while (tok_.kind == joiner) {
      if (!advance()) return nullptr;
      auto next = (this->*part)(depth);
      if (!next) return nullptr;
      n->children.push_back(std::move(next));
    }
    return n;
  }

  std::unique_ptr<Node> parsePrimary(int depth) {
    if (tok_.kind == Token::Open) {
      if (depth >= kMaxNesting) return failWith("nesting too deep");
      if (!advance()) return nullptr;
      auto inner = parseOr(depth + 1);
      if (!inner) return nullptr;
      if (tok_.kind != Token::Close) return failWith("missing )");
      if (!advance()) return nullptr;
      return inner;
    }
    auto n = std::make_unique<Node>();
    n->kind = Node::Compare;
    // operand() also moves past what it read, so the operator is the current token afterwards.
    if (!operand(n->left)) return nullptr;
    if (tok_.kind != Token::Op) return failWith("expected an operator");
    n->op = tok_.text;
    if (!advance() || !operand(n->right)) return nullptr;
    return n;
  }

  bool operand(Operand& o) {
    if (tok_.kind == Token::Field) {
      o.isField = true;
      o.field = tok_.text;
    } else if (tok_.kind == Token::Literal) {
      o.literal = tok_.literal;
    } else {
      failWith("expected a field or a value");
      return false;
    }
    return advance();
  }

  Lexer lex_;
  std::string& error_;
  Token tok_;
};

}  // namespace

std::unique_ptr<PocketBaseFilter> PocketBaseFilter::parse(std::string_view text, std::string& error,
                                                          FilterEscapes escapes) {
  // failWith() writes only into an empty string, so a reason left from an earlier call has to go
  // first.
  error.clear();
  Parser p(text, escapes, error);
  auto n = p.parseAll();
  if (!n && error.empty()) error = "invalid filter";
  return n;
}

}  // namespace support
