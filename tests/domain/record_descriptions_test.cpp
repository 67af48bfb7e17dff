// The record descriptions against the two files that describe the same records elsewhere: the
// PocketBase schema (deploy/pocketbase/collections.json, as built into the program) and the API
// description (api/openapi.json). A field added to a description and not to both files, or to
// a file and not to the description, fails here.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/domain/alias_term.h"
#include "internal/domain/loop_group.h"
#include "internal/domain/model_group.h"
#include "internal/handler/openapi_handler.h"
#include "internal/repository/pocketbase/record_mapping.h"
#include "internal/repository/pocketbase/schema.h"

namespace {

namespace bj = boost::json;

// Where each described record lives in the two files.
template <class T>
struct Places;
template <>
struct Places<domain::AliasTerm> {
  static constexpr const char* collection = "alias_terms";
  static constexpr const char* answer = "AliasTerm";
  static constexpr const char* input = "AliasTermInput";
};
template <>
struct Places<domain::LoopGroup> {
  static constexpr const char* collection = "system_groups";
  static constexpr const char* answer = "LoopGroup";
  static constexpr const char* input = "LoopGroupInput";
};
template <>
struct Places<domain::ModelGroup> {
  static constexpr const char* collection = "model_groups";
  static constexpr const char* answer = "ModelGroup";
  static constexpr const char* input = "ModelGroupInput";
};

// What a field's C++ type is in each file.
struct Kinds {
  std::string_view pocketbase;  // the schema field type
  std::string_view json;        // the JSON Schema type of an answer
  bool nullable = false;        // an answer may hold null
};
template <class V>
Kinds kindsOf() {
  if constexpr (std::is_same_v<V, std::string>)
    return {"text", "string"};
  else if constexpr (std::is_same_v<V, bool>)
    return {"bool", "boolean"};
  else if constexpr (std::is_same_v<V, std::int64_t>)
    return {"number", "integer"};
  else if constexpr (std::is_same_v<V, std::optional<std::vector<std::int64_t>>>)
    return {"json", "array", true};
  else
    static_assert(!sizeof(V), "a field type without its schema types");
}

// The types a schema property allows ("type" as a text or a list of texts).
std::set<std::string> typesOf(const bj::object& property) {
  std::set<std::string> types;
  const bj::value* type = property.if_contains("type");
  if (type && type->is_string()) types.emplace(type->get_string());
  if (type && type->is_array())
    for (const auto& t : type->get_array())
      if (t.is_string()) types.emplace(t.get_string());
  return types;
}

std::int64_t numberAt(const bj::object& o, std::string_view key) {
  const bj::value* v = o.if_contains(key);
  return v && v->is_number() ? v->to_number<std::int64_t>() : -1;
}

const std::vector<pocketbase::SchemaCollection>& schema() {
  static const auto parsed = pocketbase::parseSchema(pocketbase::bundledSchemaText());
  EXPECT_TRUE(parsed.has_value());
  static const std::vector<pocketbase::SchemaCollection> none;
  return parsed ? *parsed : none;
}

const bj::object& apiSchemas() {
  static const bj::value document = bj::parse(handler::OpenAPIDocument());
  return document.at("components").at("schemas").as_object();
}

template <class T>
class RecordDescription : public testing::Test {};
using DescribedRecords = testing::Types<domain::AliasTerm, domain::LoopGroup, domain::ModelGroup>;
TYPED_TEST_SUITE(RecordDescription, DescribedRecords);

// Every field is stored in a field of its collection with a type that holds it, texts with a
// `max` of at least the description's limit (the identifier excepted: PocketBase assigns it),
// and every stored field of the collection is described.
TYPED_TEST(RecordDescription, FitsThePocketBaseSchema) {
  using Record = TypeParam;
  const std::string collection = Places<Record>::collection;
  const pocketbase::SchemaCollection* c = nullptr;
  for (const auto& each : schema())
    if (each.name == collection) c = &each;
  ASSERT_NE(c, nullptr) << collection << " is not in the schema";

  std::set<std::string> described;
  platform::record::forEachField<Record>([&](const auto& f) {
    using V = typename std::remove_cvref_t<decltype(f)>::Type;
    SCOPED_TRACE(collection + "." + std::string(f.store));
    described.emplace(f.store);
    const pocketbase::SchemaField* stored = c->field(f.store);
    ASSERT_NE(stored, nullptr) << "not in the collection";
    EXPECT_EQ(stored->type, kindsOf<V>().pocketbase);
    if (f.maxBytes > 0 && f.store != pocketbase::kRecordId) {
      EXPECT_GE(numberAt(stored->definition, "max"), static_cast<std::int64_t>(f.maxBytes));
    }
  });
  for (const auto& stored : c->fields) {
    if (stored.type == "autodate") continue;
    EXPECT_TRUE(described.contains(stored.name))
        << collection << "." << stored.name << " is stored but not described";
  }
}

// The answer's schema describes exactly the record's keys, with their types, and requires the
// keys that are always written; the request body's schema reads every key, texts within the
// description's limit.
TYPED_TEST(RecordDescription, FitsTheApiDescription) {
  using Record = TypeParam;
  const std::string answerName = Places<Record>::answer, inputName = Places<Record>::input;
  ASSERT_TRUE(apiSchemas().contains(answerName));
  ASSERT_TRUE(apiSchemas().contains(inputName));
  const bj::object& answer = apiSchemas().at(answerName).as_object();
  const bj::object& input = apiSchemas().at(inputName).as_object();
  const bj::object& answerProperties = answer.at("properties").as_object();
  const bj::object& inputProperties = input.at("properties").as_object();
  std::set<std::string> required;
  for (const auto& key : answer.at("required").as_array()) required.emplace(key.as_string());

  std::size_t keys = 0, textLimit = 0;
  platform::record::forEachField<Record>([&](const auto& f) {
    using V = typename std::remove_cvref_t<decltype(f)>::Type;
    const std::string key(f.key);
    SCOPED_TRACE(answerName + "." + key);
    ++keys;
    const Kinds kinds = kindsOf<V>();
    ASSERT_TRUE(answerProperties.contains(key)) << "not in the answer's schema";
    std::set<std::string> want{std::string(kinds.json)};
    if (kinds.nullable) want.emplace("null");
    EXPECT_EQ(typesOf(answerProperties.at(key).as_object()), want);
    EXPECT_EQ(required.contains(key), f.omit == platform::record::Omit::Never);

    ASSERT_TRUE(inputProperties.contains(key)) << "not in " << inputName;
    const bj::object& in = inputProperties.at(key).as_object();
    EXPECT_EQ(typesOf(in), (std::set<std::string>{std::string(kinds.json), "null"}));
    if (f.maxBytes > 0) {
      EXPECT_EQ(numberAt(in, "maxLength"), static_cast<std::int64_t>(f.maxBytes));
    }
    textLimit = std::max(textLimit, f.maxBytes);
  });
  EXPECT_EQ(numberAt(input, "x-max-text-bytes"), static_cast<std::int64_t>(textLimit));
  EXPECT_EQ(answerProperties.size(), keys) << "the answer's schema has keys not described";
  EXPECT_EQ(inputProperties.size(), keys) << inputName << " has keys not described";
}

}  // namespace
