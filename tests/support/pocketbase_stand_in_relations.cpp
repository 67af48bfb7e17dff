// Relation fields of the PocketBase stand-in: what a create or change may name, and what a
// delete takes with it. PocketBase v0.39.11 core/field_relation.go and core/record_model.go.

#include <algorithm>

#include "support/pocketbase_stand_in.h"

namespace support {

namespace bj = boost::json;

namespace {

bool isRelation(const pocketbase::SchemaField& f) {
  return f.type == "relation";
}

std::string settingText(const pocketbase::SchemaField& f, std::string_view key) {
  const bj::value* v = f.definition.if_contains(key);
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

bool settingOn(const pocketbase::SchemaField& f, std::string_view key) {
  const bj::value* v = f.definition.if_contains(key);
  return v && v->is_bool() && v->get_bool();
}

}  // namespace

std::optional<std::string> PocketBaseStandIn::missingRelationTargetLocked(
    const pocketbase::SchemaCollection& c) {
  // ValidateSettings, checkCollectionId: the related collection must exist, named by its id.
  for (const auto& f : c.fields) {
    if (!isRelation(f)) continue;
    std::string target = settingText(f, "collectionId");
    Collection* related = collectionLocked(target);
    if (!related || related->id != target)
      return "the relation collection of " + f.name + " doesn't exist";
  }
  return std::nullopt;
}

bj::value PocketBaseStandIn::relationValue(const bj::value& sent) {
  // normalizeValue (single select, maxSelect <= 1): the last of the ids sent, "" for none.
  if (sent.is_string()) return sent;
  if (sent.is_array()) {
    for (auto it = sent.get_array().rbegin(); it != sent.get_array().rend(); ++it)
      if (it->is_string() && !it->get_string().empty()) return *it;
  }
  return bj::string();
}

bj::object PocketBaseStandIn::relationErrorsLocked(const Collection& c, const Record& r) {
  // ValidateValue: a non-empty id must name a record of the related collection (read inside
  // the transaction of a batch), else "validation_missing_rel_records"; empty is allowed
  // unless the field is required.
  bj::object errors;
  for (const auto& f : c.schema.fields) {
    if (!isRelation(f)) continue;
    const bj::value* v = r.if_contains(f.name);
    std::string id = v && v->is_string() ? std::string(v->get_string()) : std::string();
    if (id.empty()) {
      if (settingOn(f, "required"))
        errors[f.name] =
            bj::object{{"code", "validation_required"}, {"message", "Cannot be blank."}};
      continue;
    }
    Collection* target = collectionLocked(settingText(f, "collectionId"));
    if (!target)
      errors[f.name] =
          bj::object{{"code", "validation_missing_rel_collection"},
                     {"message", "Relation connection is missing or cannot be accessed"}};
    else if (!findLocked(*target, id))
      errors[f.name] =
          bj::object{{"code", "validation_missing_rel_records"},
                     {"message", "Failed to find all relation records with the provided ids"}};
  }
  return errors;
}

std::optional<std::string> PocketBaseStandIn::deleteLocked(Collection& c, const std::string& id) {
  // onRecordDeleteExecute: the record goes first, then cascadeRecordDelete walks the
  // collections that point at it, by name: a reference with cascadeDelete is deleted the same
  // way (recursively), a required one refuses the whole delete, any other is emptied.
  // The caller rolls the whole delete back on a refusal (it runs in one transaction).
  Record* r = findLocked(c, id);
  if (!r) return std::nullopt;
  c.records.erase(c.records.begin() + (r - c.records.data()));
  std::vector<Collection*> referring;
  for (auto& other : collections_) referring.push_back(&other);
  std::sort(referring.begin(), referring.end(), [](const Collection* a, const Collection* b) {
    return a->schema.name < b->schema.name;
  });
  for (Collection* other : referring) {
    for (const auto& f : other->schema.fields) {
      if (!isRelation(f)) continue;
      std::string target = settingText(f, "collectionId");
      if (target != c.id && target != c.schema.name) continue;
      std::vector<std::string> holders;
      for (const auto& rec : other->records) {
        const bj::value* v = rec.if_contains(f.name);
        if (v && v->is_string() && v->get_string() == id)
          holders.emplace_back(rec.at("id").as_string());
      }
      for (const auto& holder : holders) {
        if (settingOn(f, "cascadeDelete")) {
          if (auto refused = deleteLocked(*other, holder)) return refused;
        } else if (settingOn(f, "required")) {
          return "the record cannot be deleted because it is part of a required reference in "
                 "record " +
                 holder + " (" + other->schema.name + " collection)";
        } else if (Record* rec = findLocked(*other, holder)) {
          (*rec)[f.name] = "";
        }
      }
    }
  }
  return std::nullopt;
}

}  // namespace support
