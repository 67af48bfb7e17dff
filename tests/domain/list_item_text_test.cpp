// The list items written straight to text (terms, models, system-log entries) against the text
// of their value trees, on generated records with awkward texts and numbers: the same bytes,
// the same failures, and, read back by Boost.JSON's own parser, the same values.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <cmath>
#include <limits>
#include <random>

#include "internal/domain/device_model.h"
#include "internal/domain/system_log.h"
#include "internal/domain/term.h"

namespace domain {
namespace {

namespace json = platform::json;

// Records of every shape from one seed. Texts join pieces that each take another path of the
// string writer; `invalidUtf8` lets in bytes that are not UTF-8 (written as U+FFFD).
class Records {
 public:
  Records(std::uint64_t seed, bool invalidUtf8) : random_(seed), invalidUtf8_(invalidUtf8) {}

  std::string text() {
    static const std::string_view pieces[] = {"a",
                                              "Room 1",
                                              "\"",
                                              "\\",
                                              "\n",
                                              "\r\t",
                                              std::string_view("\0", 1),
                                              "\x01",
                                              "\x1f",
                                              "\x7f",
                                              "<",
                                              ">",
                                              "&",
                                              "\u2028",
                                              "\u2029",
                                              "中文",
                                              "é",
                                              "😀",
                                              "\U0010FFFF",
                                              "/",
                                              " ",
                                              "\xff",
                                              "\xed\xa0\x80",
                                              "\xe2\x80",
                                              "\xc0\xaf"};  // the last four are not UTF-8
    const std::size_t usable = std::size(pieces) - (invalidUtf8_ ? 0 : 4);
    std::string s;
    const std::size_t count = below(20) == 0 ? 400 : below(8);
    for (std::size_t i = 0; i < count; ++i) s += pieces[below(usable)];
    if (below(30) == 0) s += std::string(20000, 'x');  // past every short-string buffer
    return s;
  }

  double number() {
    static const double limits[] = {0.0,
                                    -0.0,
                                    1.0,
                                    -1.5,
                                    0.1,
                                    1e-7,
                                    1e21,
                                    1e20,
                                    9007199254740991.0,
                                    9007199254740993.0,
                                    -9007199254740992.0,
                                    std::numeric_limits<double>::max(),
                                    std::numeric_limits<double>::lowest(),
                                    std::numeric_limits<double>::min(),
                                    std::numeric_limits<double>::denorm_min(),
                                    std::numeric_limits<double>::epsilon()};
    if (below(3) == 0) return std::ldexp(static_cast<double>(random_() >> 11), below(200) - 100);
    return limits[below(std::size(limits))];
  }

  bj::value value(int depth) {
    switch (below(depth > 0 ? 9 : 7)) {
      case 0:
        return nullptr;
      case 1:
        return below(2) == 0;
      case 2:
        return number();
      case 3:
        return below(2) == 0 ? bj::value(std::numeric_limits<std::int64_t>::min())
                             : bj::value(std::numeric_limits<std::uint64_t>::max());
      case 4:
        return static_cast<std::int64_t>(random_());
      case 5:
      case 6:
        return bj::value(text());
      case 7: {
        bj::array a;
        for (std::size_t i = below(4); i > 0; --i) a.push_back(value(depth - 1));
        return a;
      }
      default:
        return object(depth - 1);
    }
  }

  bj::object object(int depth) {
    bj::object o;
    for (std::size_t i = below(5); i > 0; --i) o[text()] = value(depth);
    return o;
  }

  std::optional<bj::object> maybeObject() {
    if (below(4) == 0) return std::nullopt;
    return object(3);
  }

  std::optional<std::vector<std::string>> texts() {
    if (below(4) == 0) return std::nullopt;
    std::vector<std::string> list;
    for (std::size_t i = below(3); i > 0; --i) list.push_back(text());
    return list;
  }

  // Empty about half the time, for the members left out when empty.
  std::string sometimes() { return below(2) == 0 ? std::string() : text(); }

  std::int64_t integer() {
    static const std::int64_t limits[] = {0, 1, -1, std::numeric_limits<std::int64_t>::max(),
                                          std::numeric_limits<std::int64_t>::min()};
    return below(2) == 0 ? limits[below(std::size(limits))] : static_cast<std::int64_t>(random_());
  }

  Term term() {
    return Term{text(),        text(),      text(),      text(), sometimes(), sometimes(),
                below(2) == 0, sometimes(), sometimes(), text(), text()};
  }

  DeviceModel model() {
    DeviceModel m;
    m.ModelID = text();
    m.ModelName = texts();
    m.Remark = texts();
    m.ModelType = text();
    m.GroupID = sometimes();
    m.Version = integer();
    m.Status = text();
    m.ContentJSON = maybeObject();
    m.UsageConditions = maybeObject();
    m.UpdatedAt = text();
    if (below(2) == 0) m.Metadata = object(2);
    return m;
  }

  SystemLogEntry logEntry() {
    SystemLogEntry e;
    e.ID = text();
    e.Level = text();
    e.Module = text();
    e.Group = text();
    e.Operation = text();
    e.Message = text();
    e.Details = maybeObject();
    e.UserName = sometimes();
    e.HotelID = below(2) == 0 ? 0 : integer();
    e.Source = sometimes();
    // From 1907 to 2033, to the nanosecond.
    e.LogTime = platform::Time::fromUnixNanos(
        static_cast<std::int64_t>(below(4000000000000000000)) - 2000000000000000000);
    return e;
  }

 private:
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(random_() % n); }

  std::mt19937_64 random_;
  bool invalidUtf8_;
};

// Whether two values are the same, numbers compared as doubles within a few units in the last
// place: Boost.JSON's parser (as of 1.81) may read the last digit of a double differently, and
// the two parsers may read one number into different kinds. The exact digits are the byte
// comparison's to check.
bool sameValue(const bj::value& a, const bj::value& b) {
  if (a.is_number() && b.is_number()) {
    const double x = a.to_number<double>(), y = b.to_number<double>();
    return x == y || std::fabs(x - y) <= 1e-15 * std::max(std::fabs(x), std::fabs(y));
  }
  if (a.kind() != b.kind()) return false;
  if (a.is_array()) {
    const auto &x = a.get_array(), &y = b.get_array();
    return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), sameValue);
  }
  if (a.is_object()) {
    const auto &x = a.get_object(), &y = b.get_object();
    if (x.size() != y.size()) return false;
    for (const auto& kv : x)
      if (const bj::value* other = y.if_contains(kv.key());
          !other || !sameValue(kv.value(), *other))
        return false;
    return true;
  }
  return a == b;
}

template <class Record>
std::string appendText(const Record& record) {
  std::string out;
  EXPECT_TRUE(appendJson(out, record));
  return out;
}

// appendJson against toJson on one record. With valid UTF-8 only, the text also reads back,
// through Boost.JSON's parser, as the value tree.
template <class Record>
void expectSameText(const Record& record, bool validUtf8) {
  const bj::value tree = toJson(record);
  const auto treeText = json::toText(tree);
  std::string text;
  const auto written = appendJson(text, record);
  ASSERT_EQ(written.has_value(), treeText.has_value());
  if (!treeText) return;  // a number JSON cannot carry: both fail
  ASSERT_EQ(text, *treeText);
  if (!validUtf8) return;
  boost::system::error_code ec;
  const bj::value back = boost::json::parse(text, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_TRUE(sameValue(back, tree)) << text;
}

TEST(ListItemText, SameAsTheValueTreesOnGeneratedRecords) {
  for (const bool invalidUtf8 : {false, true}) {
    Records records(invalidUtf8 ? 2 : 1, invalidUtf8);
    for (int i = 0; i < 300; ++i) {
      SCOPED_TRACE(testing::Message() << "record " << i << (invalidUtf8 ? ", invalid UTF-8" : ""));
      expectSameText(records.term(), !invalidUtf8);
      expectSameText(records.model(), !invalidUtf8);
      expectSameText(records.logEntry(), !invalidUtf8);
    }
  }
}

TEST(ListItemText, NonFiniteNumbersFailAsTheTreeDoes) {
  DeviceModel m;
  m.Metadata["a"] = std::numeric_limits<double>::infinity();
  expectSameText(m, true);
  SystemLogEntry e;
  e.Details = bj::object{{"n", std::nan("")}};
  expectSameText(e, true);
}

// Records lent the text a store keeps of them are written as that text, whatever their fields.
TEST(ListItemText, LentTextStandsForTheRecord) {
  DeviceModel m;
  m.ModelID = "m1";
  m.JSONText.Text = std::make_shared<const std::string>(R"({"kept":true})");
  SystemLogEntry e;
  e.ID = "log-1";
  e.JSONText = m.JSONText;
  for (const std::string& text : {appendText(m), appendText(e)})
    EXPECT_EQ(text, R"({"kept":true})");
}

}  // namespace
}  // namespace domain
