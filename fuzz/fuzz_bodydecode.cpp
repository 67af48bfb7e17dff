// libFuzzer target: compile and publish bodies decoded straight from their text against the
// same bodies decoded through their value. It asserts for every input:
// - whatever the text path accepts, the value path accepts with equal records;
// - decodeBody (text path, then the value path when that gives up) answers exactly as the
//   value path does: the same success, or the same error text, and the same records.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/host_config_requests.h"
#include "internal/domain/room_config.h"
#include "internal/platform/json.h"

namespace {

namespace json = platform::json;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// Whether the scene actions' parameters have their members in the same order: objects
// compare equal whatever the order of their members.
using Events = std::optional<std::vector<domain::ConfigEvent>>;
bool sameOrder(const Events& a, const Events& b) {
  auto keys = [](const Events& events) {
    std::vector<std::string> keys;
    if (!events) return keys;
    for (const auto& event : *events) {
      if (!event.Scenes) continue;
      for (const auto& card : *event.Scenes) {
        if (!card.Actions) continue;
        for (const auto& action : *card.Actions)
          if (action.Params)
            for (const auto& member : *action.Params) keys.emplace_back(member.key());
      }
    }
    return keys;
  };
  return keys(a) == keys(b);
}

bool same(const domain::CompileRequest& a, const domain::CompileRequest& b) {
  return a.ConfigData == b.ConfigData && a.Context == b.Context &&
         sameOrder(a.ConfigData.Events, b.ConfigData.Events);
}
bool same(const domain::SaveConfigRequest& a, const domain::SaveConfigRequest& b) {
  return a == b && sameOrder(a.ConfigData.Events, b.ConfigData.Events);
}

template <class T>
void compare(std::string_view body) {
  T byValue;
  const auto valueStatus = json::decodeText(body, byValue, false, {});
  T byText;
  if (json::decodeBodyText(body, byText, {})) {
    check(valueStatus.has_value(), "the text path accepts what the value path refuses");
    check(same(byText, byValue), "the text path gives other records");
  }
  T byBody;
  const auto bodyStatus = json::decodeBody(body, byBody);
  check(bodyStatus.has_value() == valueStatus.has_value(), "decodeBody differs in success");
  if (valueStatus)
    check(same(byBody, byValue), "decodeBody gives other records");
  else
    check(bodyStatus.error().message() == valueStatus.error().message(),
          "decodeBody gives another error");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  compare<domain::CompileRequest>(body);
  compare<domain::SaveConfigRequest>(body);
  return 0;
}
