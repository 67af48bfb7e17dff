/*
 * Derives a table from mode name to 8-bit code out of a condition model's JSON. buildExecModeCodes
 * takes the model name from the devices, fetches the model and hands its content to
 * extractExecModeCodes, which walks down the nested objects, splits two comma-separated attributes
 * and pairs them by position. Missing or misshapen input ends in an empty optional, not an error,
 * and no state is kept between calls.
 */
#include "internal/service/exec_mode_codes.h"

#include "internal/domain/optional_list.h"
#include "internal/platform/text.h"

namespace service {

namespace bj = platform::json::bj;

namespace {

bool isPatternSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The value of a non-empty run of digits when it is at most 255.
std::optional<std::uint8_t> byteValue(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    if (!isDigit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Testing after each digit keeps the value at 2559 or less (255 * 10 + 9), so a long run of
    // digits cannot overflow. "256" fails at its third digit, "007" gives 7.
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

// A text attribute: the text itself, or the first element of a list when that is a text.
std::string_view attributeText(const bj::object& condition, std::string_view key) {
  // The returned view points into the condition, so it is valid only as long as that JSON is.
  const bj::value* v = condition.if_contains(key);
  if (v == nullptr) return {};
  if (v->is_string()) return v->get_string();
  if (v->is_array() && !v->get_array().empty() && v->get_array().front().is_string())
    return v->get_array().front().get_string();
  return {};
}

// The pointers refer into the given JSON, which must outlive the result. List elements that are
// not objects are left out.
std::vector<const bj::object*> conditionsOf(const bj::value* conction) {
  std::vector<const bj::object*> out;
  if (conction == nullptr) return out;
  if (conction->is_object()) {
    out.push_back(&conction->get_object());
  } else if (conction->is_array()) {
    for (const auto& e : conction->get_array())
      if (e.is_object()) out.push_back(&e.get_object());
  }
  return out;
}

const bj::object* objectAt(const bj::object& o, std::string_view key) {
  const bj::value* v = o.if_contains(key);
  return v != nullptr && v->is_object() ? &v->get_object() : nullptr;
}

}  // namespace

std::vector<std::string> splitCsv(std::string_view text) {
  std::vector<std::string> parts;
  while (true) {
    std::size_t comma = text.find(',');
    // After the last comma the length is npos, so substr takes all that is left.
    std::string_view part = platform::text::trimSpace(text.substr(0, comma));
    if (!part.empty()) parts.emplace_back(part);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return parts;
}

std::optional<IndexPrefix> matchIndexPrefix(std::string_view label) {
  std::size_t i = 0;
  while (i < label.size() && isPatternSpace(label[i])) ++i;
  std::size_t digitsStart = i;
  while (i < label.size() && isDigit(label[i])) ++i;
  if (i == digitsStart) return std::nullopt;
  std::string_view number = label.substr(digitsStart, i - digitsStart);
  while (i < label.size() && isPatternSpace(label[i])) ++i;
  std::string_view rest = label.substr(i);
  // A line feed right after the digits was already skipped as white space, so only a later one
  // rejects the label: "3\nA" matches, "3 A\nB" does not.
  if (rest.find('\n') != std::string_view::npos) return std::nullopt;
  return IndexPrefix{number, rest};
}

std::string stripIndexPrefix(std::string_view label) {
  // "12 Sleep" gives "Sleep" and "Sleep 2" stays whole, while "12" alone gives an empty name.
  if (auto m = matchIndexPrefix(label)) return std::string(platform::text::trimSpace(m->rest));
  return std::string(platform::text::trimSpace(label));
}

std::optional<domain::ExecModeTable> extractExecModeCodes(
    const std::optional<bj::object>& content) {
  if (!content) return std::nullopt;
  const bj::object* conditions = objectAt(*content, "ConfigConcitons");
  if (conditions == nullptr) return std::nullopt;
  const bj::object* modes = objectAt(*conditions, "ExecludeMode");
  if (modes == nullptr) return std::nullopt;

  domain::ExecModeTable table;
  for (const bj::object* condition : conditionsOf(modes->if_contains("Conction"))) {
    std::vector<std::string> labels = splitCsv(attributeText(*condition, "@DataRange"));
    std::vector<std::string> codes = splitCsv(attributeText(*condition, "@DataRangeValue"));
    for (std::size_t i = 0; i < labels.size(); ++i) {
      std::string name = stripIndexPrefix(labels[i]);
      if (name.empty()) continue;
      std::optional<std::uint8_t> code;
      // Labels "1 Day,2 Night" with codes "10,300" give Day 10. 300 is out of range, so Night
      // falls back to its own number 2.
      if (i < codes.size()) code = byteValue(codes[i]);
      if (!code) {
        if (auto m = matchIndexPrefix(labels[i])) code = byteValue(m->number);
      }
      if (!code) continue;
      table.insert_or_assign(std::move(name), *code);
    }
  }
  if (table.empty()) return std::nullopt;
  return table;
}

std::optional<domain::ExecModeTable> buildExecModeCodes(const platform::Context& ctx,
                                                        repository::ModelRepository& models,
                                                        const domain::ConfigData& config) {
  const std::string* wanted = nullptr;
  for (const auto& device : domain::orEmpty(config.Devices)) {
    // Only the first named model counts: when its lookup fails, no later device's model is tried.
    if (!device.ConditionModel.empty()) {
      wanted = &device.ConditionModel;
      break;
    }
  }
  if (wanted == nullptr) return std::nullopt;

  auto model = models.FindConditionModel(ctx, *wanted);
  if (!model || !*model) return std::nullopt;
  return extractExecModeCodes((*model)->ContentJSON);
}

}  // namespace service
