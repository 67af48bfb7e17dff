// The schema against what the API lets through: every text field of the bundled schema holds
// at least the characters the API accepts for it, and every json field at least the bytes
// PocketBase measures for what the API accepts (its re-serialised JSON, where "<", ">" and "&"
// take six bytes each), so no value the API accepted is refused by PocketBase.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "internal/config/config.h"
#include "internal/handler/text_limits.h"
#include "internal/repository/pocketbase/schema.h"

namespace {

// The most bytes one byte of a JSON text the API accepts becomes in PocketBase's stored JSON.
constexpr std::int64_t kJsonGrowth = 6;

// The bytes of any one text the API lets reach a collection's fields.
std::int64_t apiTextBound(const std::string& collection) {
  // Written only from catalogue bodies, whose texts the handlers hold to 16 KiB each.
  static const std::set<std::string> catalogues = {
      "alias_terms",      "system_groups", "block_types", "device_templates",
      "config_templates", "firmware",      "model_groups"};
  if (catalogues.contains(collection)) return handler::kCatalogueTexts.each;
  if (collection == "system_logs") return handler::kLogEntryTexts.total;
  // Everything else: a publish, a model import or a term match, bounded by the body alone.
  return config::Config{}.MaxBodyBytes;
}

// Collections the server only reads (kept outside the studio): any explicit limit serves.
bool readOnly(const std::string& collection) {
  return collection == "hotels" || collection == "room_types";
}

std::int64_t setting(const pocketbase::SchemaField& f, const char* key) {
  const auto* v = f.definition.if_contains(key);
  return v && v->is_number() ? v->to_number<std::int64_t>() : 0;
}

TEST(SchemaLimits, EveryFieldHoldsWhatTheApiAccepts) {
  auto schema = pocketbase::parseSchema(pocketbase::bundledSchemaText());
  ASSERT_TRUE(schema.has_value()) << schema.error().message();
  for (const auto& c : *schema) {
    for (const auto& f : c.fields) {
      if (f.name == "id") continue;
      SCOPED_TRACE(c.name + "." + f.name);
      // A text of n bytes has at most n characters, which is what PocketBase counts.
      if (f.type == "text") {
        std::int64_t max = setting(f, "max");
        EXPECT_GT(max, 0) << "no explicit max: PocketBase would hold 5000 characters";
        if (!readOnly(c.name)) {
          EXPECT_GE(max, apiTextBound(c.name));
        }
      } else if (f.type == "json") {
        std::int64_t maxSize = setting(f, "maxSize");
        EXPECT_GT(maxSize, 0) << "no explicit maxSize: PocketBase would hold 1 MiB";
        if (!readOnly(c.name)) {
          EXPECT_GE(maxSize, kJsonGrowth * apiTextBound(c.name));
        }
      }
    }
  }
}

}  // namespace
