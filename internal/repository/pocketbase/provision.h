#pragma once

// Brings a PocketBase server's collections up to the schema: creates the collections it
// lacks, adds missing fields and indexes to the ones it has, and raises a field's size limit
// that is lower than the schema's. It never deletes anything nor lowers a limit. A text field
// that the schema has as a relation (an owner reference, older servers kept as text) is
// converted, as a change of its own in the plan: the text field is renamed to "<name>_legacy",
// the relation added under the name, the values copied over (a record whose value names no
// record of the related collection is deleted: its owner is gone), and the legacy field
// removed. Any other field whose type differs from the schema is reported as a conflict.
// It also turns on batch requests (off in a new server) and raises their limits to what the
// stores send, which use them for changes that must be applied in one transaction.

#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/pocketbase/client.h"
#include "internal/repository/pocketbase/schema.h"

namespace pocketbase {

// The change one collection needs.
// A text field converted to a relation (see above); `legacy` holds the values still to copy.
struct FieldConversion {
  std::string field;
  std::string legacy;
  std::string target;  // the related collection's name
};

inline constexpr std::string_view kLegacySuffix = "_legacy";

struct CollectionChange {
  std::string collection;
  bool create = false;                  // POST /api/collections with `body`
  std::string serverId;                 // otherwise PATCH /api/collections/{serverId}
  std::vector<std::string> newFields;   // "name (type)"
  std::vector<std::string> newIndexes;  // the statements
  // "collection.field max 5000 -> 16384": a text field's `max` or a json field's `maxSize`
  // raised to the schema's (never lowered; PocketBase's value for 0 counts as set).
  std::vector<std::string> raisedLimits;
  std::vector<FieldConversion> conversions;
  boost::json::object body;  // empty: no change of the definition (a conversion left to finish)
};

// The batch limits the stores need (publishes, term writes and other multi-record writes are
// sent as one batch, one transaction): provisioning raises the server's to at least these.
inline constexpr std::int64_t kBatchTimeoutSeconds = 10;
inline constexpr std::int64_t kBatchMaxBodyBytes = std::int64_t{128} << 20;

struct ProvisionPlan {
  std::vector<CollectionChange> changes;
  // The settings change turning batch requests on (PATCH /api/settings), when they are off or
  // their limits fall short.
  std::optional<boost::json::object> settings;
  // "collection.field: the server has type X, the schema wants Y", and index name clashes.
  std::vector<std::string> conflicts;

  bool nothingToDo() const { return changes.empty() && !settings && conflicts.empty(); }
  // One line per change and per conflict.
  std::vector<std::string> describe() const;
};

// Every collection definition the server holds (GET /api/collections, page by page).
platform::Result<std::vector<boost::json::object>> fetchCollections(Client& client,
                                                                    const platform::Context& ctx);

// The server's settings (GET /api/settings).
platform::Result<boost::json::object> fetchSettings(Client& client, const platform::Context& ctx);

// The changes that make `server` hold everything of `wanted`. An existing collection keeps
// all its fields and indexes: the change sends them back unchanged with the new ones after
// them (the collections API replaces both lists). With `settings` (the server's) whose batch
// requests are off, or whose limits are below kBatchMaxRequests requests, kBatchTimeoutSeconds
// and kBatchMaxBodyBytes per batch (a body size of 0 counts as PocketBase's 128 MiB), the change
// turning them on with those limits; higher limits are kept. Relation fields name their
// related collection by the server's id of the collection of that name.
platform::Result<ProvisionPlan> planProvision(const std::vector<SchemaCollection>& wanted,
                                              const std::vector<boost::json::object>& server,
                                              const boost::json::object& settings);

// Sends the plan's changes in order, then the batch settings, then copies the values of each
// conversion (one PATCH or DELETE per record) and removes its legacy field; the first failure
// stops and is returned, naming the collection. Run again, it finishes an interrupted
// conversion.
platform::Status applyProvision(Client& client, const platform::Context& ctx,
                                const ProvisionPlan& plan);

}  // namespace pocketbase
