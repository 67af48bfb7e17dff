/*
 * Compares the collections and settings of a server with the wanted schema and turns the
 * differences into requests. The fetch functions read the server's state, planProvision computes a
 * ProvisionPlan from it without sending anything, and applyProvision sends that plan. A
 * text-to-relation conversion spans both halves: planExisting puts the rename and the new relation
 * into the definition change, and finishConversion later moves the values record by record.
 * Progress is kept only on the server, so a new plan made from freshly fetched state picks up
 * where a failed run stopped. Conflicts are only recorded; applyProvision does not read them, so a
 * caller that wants to stop on one must check the plan first.
 */
#include "internal/repository/pocketbase/provision.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "internal/repository/pocketbase/record_filter.h"
#include "internal/repository/pocketbase/record_requests.h"
#include "internal/repository/pocketbase/values.h"

namespace pocketbase {

namespace bj = boost::json;

namespace {

// Affects only the number of requests: fetchCollections stops on the total or on an empty page,
// not on a short one.
constexpr std::int64_t kCollectionsPerPage = 200;

// The same index: same uniqueness and the same columns in the same order.
bool sameIndex(const SchemaIndex& a, const SchemaIndex& b) {
  // Names are left out on purpose of the comparison: an index the server holds under another name
  // counts as present and is not added a second time.
  return a.unique == b.unique && a.columns == b.columns;
}

// The limit setting of a field type and PocketBase's value for 0 (v0.39.11 core/field_text.go:
// `max` 0 holds 5000 characters; core/field_json.go: `maxSize` 0 holds 1 MiB); none for a
// type without one.
struct LimitSetting {
  std::string_view key;
  std::int64_t zeroMeans;
};
std::optional<LimitSetting> limitSetting(std::string_view type) {
  if (type == "text") return LimitSetting{"max", 5000};
  if (type == "json") return LimitSetting{"maxSize", std::int64_t{1} << 20};
  return std::nullopt;
}

// The limit a field definition sets, PocketBase's value for 0 applied.
std::int64_t effectiveLimit(const bj::object& field, const LimitSetting& setting) {
  // Both sides pass through here before they are compared. A text field with `max` 0 on the server
  // counts as 5000, so a schema asking for 16384 raises it and one asking for 3000 leaves it
  // alone.
  std::int64_t n = intVal(field, setting.key);
  return n > 0 ? n : setting.zeroMeans;
}

// Raises the limit of the server's field `name` in `fields` to the schema's when it is lower;
// the plan line when it did.
std::optional<std::string> raiseLimit(bj::array& fields, const SchemaField& want,
                                      std::string_view collection) {
  auto setting = limitSetting(want.type);
  if (!setting) return std::nullopt;
  std::int64_t wanted = effectiveLimit(want.definition, *setting);
  for (auto& f : fields) {
    if (!f.is_object()) continue;
    auto& field = f.get_object();
    const bj::value* name = field.if_contains("name");
    // A name that is missing or not a string never equals the wanted one, so such an entry is
    // passed over.
    if (!name || *name != bj::value(want.name)) continue;
    std::int64_t have = effectiveLimit(field, *setting);
    // Equal or higher stays untouched, which keeps a limit that was raised on the server itself.
    if (have >= wanted) return std::nullopt;
    // Edits the caller's array in place, the one sent as the new definition. The number written is
    // the effective one, so a schema value of 0 goes out as 5000 for a text field, not as 0.
    field[setting->key] = wanted;
    return std::string(collection) + "." + want.name + " " + std::string(setting->key) + " " +
           std::to_string(have) + " -> " + std::to_string(wanted);
  }
  return std::nullopt;
}

// The collections a relation field may name: the schema's id of each (what the bundled
// definitions say) to its name, and each name to the server's id (the schema's for a
// collection the plan creates: a create keeps the id it is sent).
struct CollectionIds {
  std::map<std::string, std::string> nameOfSchemaId;
  std::map<std::string, std::string> serverIdOf;

  // A field definition as the server needs it: a relation names the server's collection id.
  bj::object forServer(bj::object field) const {
    // Goes from the schema's id to the name and from there to the server's id, because the same
    // collection can have a different id on each side. If either lookup finds nothing, the field
    // keeps the id it came with.
    if (strVal(field, "type") != "relation") return field;
    auto name = nameOfSchemaId.find(strVal(field, "collectionId"));
    if (name == nameOfSchemaId.end()) return field;
    auto id = serverIdOf.find(name->second);
    if (id != serverIdOf.end()) field["collectionId"] = id->second;
    return field;
  }
  std::string nameOf(const SchemaField& relation) const {
    auto name = nameOfSchemaId.find(strVal(relation.definition, "collectionId"));
    return name == nameOfSchemaId.end() ? strVal(relation.definition, "collectionId")
                                        : name->second;
  }
};

// One collection's change against its server form.
platform::Status planExisting(const SchemaCollection& want, const bj::object& serverDefinition,
                              const CollectionIds& ids, ProvisionPlan& plan) {
  // The parsed form serves the lookups by name and type; the raw JSON is what gets sent back, so
  // field options that are not compared here survive.
  auto have = parseCollection(serverDefinition);
  if (!have) return platform::fail(have.error().wrap("server collection"));
  CollectionChange change;
  change.collection = want.name;
  if (auto it = serverDefinition.find("id");
      it != serverDefinition.end() && it->value().is_string())
    change.serverId = std::string(it->value().get_string());

  // Starts from all of the server's fields in their order. A field left out of the list sent would
  // be removed from the collection.
  bj::array fields;
  if (auto it = serverDefinition.find("fields");
      it != serverDefinition.end() && it->value().is_array())
    fields = it->value().get_array();
  // Needed for conversions, which appear in none of the lists that are checked after the loops.
  bool definitionChanges = false;
  for (const auto& f : want.fields) {
    const SchemaField* existing = have->field(f.name);
    const std::string legacy = f.name + std::string(kLegacySuffix);
    // A conversion starts only while no legacy field exists. A text field that stands beside one
    // already falls through to the type check below and becomes a conflict, so the older legacy
    // values are not overwritten.
    if (existing && existing->type == "text" && f.type == "relation" && !have->field(legacy)) {
      // The renamed field keeps its id, so the server keeps its column and values; the
      // relation is a new field (a field's type cannot change).
      for (auto& field : fields) {
        if (field.is_object() && strVal(field.get_object(), "name") == f.name)
          field.get_object()["name"] = legacy;
      }
      bj::object added = ids.forServer(f.definition);
      added.erase("id");
      fields.push_back(std::move(added));
      change.conversions.push_back({f.name, legacy, ids.nameOf(f)});
      definitionChanges = true;
      continue;
    }
    // Only notes the conversion, then goes on to the checks below. If nothing else differs, the
    // change has an empty body, and applyProvision goes straight to copying the values.
    if (existing && existing->type == "relation") {
      // A conversion cut short: values are left in the legacy field.
      if (const SchemaField* left = have->field(legacy); left && left->type == "text")
        change.conversions.push_back({f.name, legacy, ids.nameOf(f)});
    }
    // A conflict ends the work on this field only: the server's version stays in `fields` as it
    // is, and the rest of the collection is still planned.
    if (existing && existing->type != f.type) {
      plan.conflicts.push_back(want.name + "." + f.name + ": the server has type " +
                               existing->type + ", the schema wants " + f.type);
      continue;
    }
    // With the types equal, the size limit is the only option compared; other differences are
    // neither changed nor reported.
    if (existing) {
      if (auto raised = raiseLimit(fields, f, want.name))
        change.raisedLimits.push_back(std::move(*raised));
      continue;
    }
    bj::object added = ids.forServer(f.definition);
    added.erase("id");  // the server gives a new field its own id
    fields.push_back(std::move(added));
    change.newFields.push_back(f.name + " (" + f.type + ")");
  }

  // Like the fields, the server's index statements are sent back first, so adding one does not
  // drop the others.
  bj::array indexes;
  for (const auto& idx : have->indexes) indexes.push_back(bj::string(idx.sql));
  for (const auto& idx : want.indexes) {
    // The first server index that matches by columns or by name decides; equal columns are tested
    // before the name.
    bool present = false;
    for (const auto& existing : have->indexes) {
      if (sameIndex(existing, idx)) {
        present = true;
        break;
      }
      if (existing.name == idx.name) {
        plan.conflicts.push_back(want.name + ": the server's index " + idx.name +
                                 " differs from the schema's (" + existing.sql + ")");
        // Counts as present although it differs, because SQLite does not allow a second index of
        // the same name.
        present = true;
        break;
      }
    }
    if (present) continue;
    indexes.push_back(bj::string(idx.sql));
    change.newIndexes.push_back(idx.sql);
  }

  definitionChanges = definitionChanges || !change.newFields.empty() ||
                      !change.newIndexes.empty() || !change.raisedLimits.empty();
  // A collection that is up to date adds no change, which lets nothingToDo() be true. Its
  // conflicts are in the plan by now.
  if (!definitionChanges && change.conversions.empty()) return {};
  if (definitionChanges)
    change.body = bj::object{{"fields", std::move(fields)}, {"indexes", std::move(indexes)}};
  plan.changes.push_back(std::move(change));
  return {};
}

// Copies the legacy values of `conversion` in `collection` into the relation, deleting the
// records whose value names no record of the related collection; then removes the legacy
// field from the server's definition.
platform::Status finishConversion(Client& client, const platform::Context& ctx,
                                  const CollectionChange& change,
                                  const FieldConversion& conversion) {
  // Loads the related ids once instead of asking per record. A failed listing must return here:
  // with an incomplete set, records with a valid owner would be deleted below.
  auto targets = listMatching(client, ctx, conversion.target, RecordFilter(), kOldestFirst);
  if (!targets) return std::unexpected(targets.error());
  std::set<std::string> held;
  for (const auto& t : *targets) held.insert(strVal(t, "id"));
  // Copied records have an empty legacy value, so a repeated run sees only those still to do.
  // Records that never had a value are not listed and stay without a relation.
  auto records = listMatching(client, ctx, change.collection,
                              RecordFilter().where(conversion.legacy + " != \"\""), kOldestFirst);
  if (!records) return std::unexpected(records.error());
  for (const auto& r : *records) {
    const std::string id = strVal(r, "id");
    const std::string value = strVal(r, conversion.legacy);
    if (held.contains(value)) {
      // Setting the relation and clearing the legacy value in one request leaves a record either
      // fully moved or still pending.
      bj::value copy(bj::object{{conversion.field, value}, {conversion.legacy, ""}});
      if (auto done = client.Do(ctx, "PATCH", recordPath(change.collection, id), copy); !done)
        return std::unexpected(done.error());
    } else if (auto done = client.Do(ctx, "DELETE", recordPath(change.collection, id));
               !done && !isNotFound(done.error())) {
      // Reached only for failures other than not found; a record that is already gone counts as
      // deleted.
      return std::unexpected(done.error());
    }
  }
  const std::string path = "/api/collections/" + escapePathSegment(change.collection);
  // Read afresh, since the planned body predates the id the server gave the new relation field.
  auto definition = client.Do(ctx, "GET", path);
  if (!definition) return std::unexpected(definition.error());
  // Leaving the legacy field out of the list is what removes it. Any earlier failure has returned
  // by now, so no value is still waiting in it.
  bj::array fields;
  if (const bj::value* all = definition->if_contains("fields"); all && all->is_array()) {
    for (const auto& f : all->get_array())
      if (!f.is_object() || strVal(f.get_object(), "name") != conversion.legacy)
        fields.push_back(f);
  }
  bj::value body(bj::object{{"fields", std::move(fields)},
                            {"indexes", definition->contains("indexes") ? definition->at("indexes")
                                                                        : bj::value(bj::array())}});
  if (auto done = client.Do(ctx, "PATCH", path, body); !done) return std::unexpected(done.error());
  return {};
}

// The batch settings that let the stores run their one-transaction changes. PocketBase's
// BatchConfig (core/settings_model.go, v0.23.0 to v0.39.11) is off by default with maxRequests
// 50, timeout 3 and maxBodySize 0, which apis/batch.go reads as 128 MiB; it refuses every batch
// while off or maxRequests <= 0. Limits above the stores' needs are kept.
std::optional<bj::object> batchSettingsChange(const bj::object& settings) {
  const bj::value* batch = settings.if_contains("batch");
  const bj::object* current = batch && batch->is_object() ? &batch->get_object() : nullptr;
  // A missing batch object, a missing key and a value that is no number all count as 0, which is
  // below the needed limits.
  auto number = [&](std::string_view key) -> std::int64_t {
    const bj::value* v = current ? current->if_contains(key) : nullptr;
    return v && v->is_number() ? v->to_number<std::int64_t>() : 0;
  };
  const bj::value* enabled = current ? current->if_contains("enabled") : nullptr;
  std::int64_t body = number("maxBodySize");
  // A size of 0 becomes 134217728 bytes, exactly the needed size, so it does not cause a change by
  // itself.
  if (body <= 0) body = kBatchMaxBodyBytes;
  if (enabled && enabled->is_bool() && enabled->get_bool() &&
      number("maxRequests") >= kBatchMaxRequests && number("timeout") >= kBatchTimeoutSeconds &&
      body >= kBatchMaxBodyBytes)
    return std::nullopt;
  // Each limit is raised on its own: a timeout of 3 becomes 10, while one of 30 stays 30 even if
  // another limit had to grow.
  return bj::object{
      {"batch", bj::object{{"enabled", true},
                           {"maxRequests", std::max(number("maxRequests"), kBatchMaxRequests)},
                           {"timeout", std::max(number("timeout"), kBatchTimeoutSeconds)},
                           {"maxBodySize", std::max(body, kBatchMaxBodyBytes)}}}};
}

}  // namespace

std::vector<std::string> ProvisionPlan::describe() const {
  std::vector<std::string> lines;
  for (const auto& c : changes) {
    if (c.create) {
      lines.push_back("create collection " + c.collection + " (" +
                      std::to_string(c.newFields.size()) + " fields, " +
                      std::to_string(c.newIndexes.size()) + " indexes)");
      continue;
    }
    for (const auto& f : c.newFields) lines.push_back("add field " + c.collection + "." + f);
    for (const auto& i : c.newIndexes) lines.push_back("add index to " + c.collection + ": " + i);
    for (const auto& r : c.raisedLimits) lines.push_back("raise limit of " + r);
    for (const auto& v : c.conversions)
      lines.push_back("convert " + c.collection + "." + v.field + " from text to a relation to " +
                      v.target + " (cascade delete): values copied from " + v.legacy +
                      ", records naming no " + v.target + " record deleted, then " + v.legacy +
                      " removed");
  }
  if (settings) {
    // Relies on the shape batchSettingsChange builds, with all three numbers as int64; at() and
    // as_int64() throw on anything else.
    const auto& batch = settings->at("batch").as_object();
    lines.push_back("enable batch requests (at most " +
                    std::to_string(batch.at("maxRequests").as_int64()) + " requests, " +
                    std::to_string(batch.at("timeout").as_int64()) + " s and " +
                    std::to_string(batch.at("maxBodySize").as_int64()) + " bytes each)");
  }
  for (const auto& c : conflicts) lines.push_back("conflict: " + c);
  return lines;
}

platform::Result<std::vector<bj::object>> fetchCollections(Client& client,
                                                           const platform::Context& ctx) {
  std::vector<bj::object> all;
  for (std::int64_t page = 1;; ++page) {
    auto answer = client.Do(ctx, "GET",
                            "/api/collections?page=" + std::to_string(page) +
                                "&perPage=" + std::to_string(kCollectionsPerPage));
    if (!answer) return std::unexpected(answer.error());
    auto list = decodeList(std::move(*answer));
    if (!list) return std::unexpected(list.error());
    // Ends the loop even if the reported total is higher than the number of collections the pages
    // deliver.
    if (list->items.empty()) break;
    for (auto& c : list->items) all.push_back(std::move(c));
    if (static_cast<std::int64_t>(all.size()) >= list->totalItems) break;
  }
  return all;
}

platform::Result<bj::object> fetchSettings(Client& client, const platform::Context& ctx) {
  return client.Do(ctx, "GET", "/api/settings");
}

platform::Result<ProvisionPlan> planProvision(const std::vector<SchemaCollection>& wanted,
                                              const std::vector<bj::object>& server,
                                              const bj::object& settings) {
  ProvisionPlan plan;
  plan.settings = batchSettingsChange(settings);
  CollectionIds ids;
  // The id maps must be complete before the first collection is planned, since a relation may name
  // a collection that comes later in `wanted`.
  for (const auto& want : wanted) {
    ids.nameOfSchemaId[strVal(want.definition, "id")] = want.name;
    ids.serverIdOf[want.name] = strVal(want.definition, "id");
  }
  // Runs after the schema's ids are entered and overwrites them, so the schema's id remains only
  // for collections the server lacks.
  for (const auto& s : server) ids.serverIdOf[strVal(s, "name")] = strVal(s, "id");
  for (const auto& want : wanted) {
    const bj::object* found = nullptr;
    for (const auto& s : server) {
      auto it = s.find("name");
      if (it != s.end() && it->value().is_string() && it->value().get_string() == want.name) {
        found = &s;
        break;
      }
    }
    if (found) {
      if (auto st = planExisting(want, *found, ids, plan); !st) return std::unexpected(st.error());
      continue;
    }
    // Changes keep the order of `wanted` and are sent in it, so a new collection must stand there
    // before those that relate to it.
    CollectionChange change;
    change.collection = want.name;
    change.create = true;
    change.body = want.definition;
    if (auto* fields = change.body.if_contains("fields"); fields && fields->is_array()) {
      for (auto& f : fields->get_array())
        if (f.is_object()) f = ids.forServer(std::move(f.get_object()));
    }
    // These two lists only feed describe(); the body already holds the fields and indexes.
    for (const auto& f : want.fields) change.newFields.push_back(f.name + " (" + f.type + ")");
    for (const auto& i : want.indexes) change.newIndexes.push_back(i.sql);
    plan.changes.push_back(std::move(change));
  }
  return plan;
}

platform::Status applyProvision(Client& client, const platform::Context& ctx,
                                const ProvisionPlan& plan) {
  for (const auto& c : plan.changes) {
    // Only a conversion is left to finish here; it is handled in the last loop.
    if (c.body.empty()) continue;
    bj::value body(c.body);
    auto answer = c.create ? client.Do(ctx, "POST", "/api/collections", body)
                           : client.Do(ctx, "PATCH",
                                       "/api/collections/" + escapePathSegment(c.serverId), body);
    // Changes sent before the failure stay in force; a plan made from the server's new state no
    // longer contains them.
    if (!answer)
      return platform::fail(answer.error().wrap(
          (c.create ? "create collection " : "change collection ") + c.collection));
  }
  if (plan.settings) {
    if (auto answer = client.Do(ctx, "PATCH", "/api/settings", bj::value(*plan.settings)); !answer)
      return platform::fail(answer.error().wrap("enable batch requests"));
  }
  // A separate pass after all definitions are in place, because copying needs the renamed field,
  // the new relation and the related collection to exist.
  for (const auto& c : plan.changes) {
    for (const auto& v : c.conversions) {
      if (auto st = finishConversion(client, ctx, c, v); !st)
        return platform::fail(st.error().wrap("convert " + c.collection + "." + v.field));
    }
  }
  return {};
}

}  // namespace pocketbase
