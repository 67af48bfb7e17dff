/*
 * Keeps room configurations, their version history, images, template libraries and publish locks
 * as PocketBase records, and converts those records back into domain values. Reads select records
 * by hotel and room type, and the first record found stands for the room. Publish compares the
 * caller's base version with the stored one, builds the next version and sends its writes as one
 * batch; Rollback feeds an old snapshot through that same path. Publish neither takes nor checks
 * the publish lock, so a caller that wants it must call AcquirePublishLock before and
 * ReleasePublishLock after.
 */
#include "internal/repository/pocketbase/host_config_repository.h"

#include <utility>

#include "internal/domain/config_digest.h"
#include "internal/platform/clock.h"
#include "internal/platform/crypto.h"
#include "internal/platform/log.h"
#include "internal/repository/pocketbase/record_filter.h"
#include "internal/repository/pocketbase/record_requests.h"
#include "internal/repository/pocketbase/values.h"

namespace pocketbase {

namespace {

constexpr std::string_view kConfigs = "hotel_configs";
constexpr std::string_view kVersions = "config_versions";
constexpr std::string_view kBinaries = "config_binaries";
constexpr std::string_view kTemplates = "config_templates_lib";
constexpr std::string_view kLocks = "publish_locks";
// Read-then-create rounds of a lock acquisition (see AcquirePublishLock).
constexpr int kLockRounds = 3;

// The version of a room that has no hotel_configs record, as LoadConfig reports it.
constexpr std::int64_t kFirstVersion = 1;

// Hotel 12 with room type 3 gives "hotel_id = 12 && room_type_id = 3". Both values are integers,
// so nothing needs quoting, and Rollback can append a further "&&" condition.
std::string roomFilter(std::int64_t hotelId, std::int64_t roomTypeId) {
  return "hotel_id = " + std::to_string(hotelId) +
         " && room_type_id = " + std::to_string(roomTypeId);
}

platform::Status deleteRecord(Client& client, const platform::Context& ctx,
                              std::string_view collection, const Record& r) {
  auto answer = client.Do(ctx, "DELETE", recordPath(collection, strVal(r, "id")));
  if (!answer) return std::unexpected(answer.error());
  return {};
}

// A change of the first record (repeatableChange: it sets every field to a value), or a new
// record (createOnce) when there is none.
platform::Result<Record> upsertFirst(Client& client, const platform::Context& ctx,
                                     std::string_view collection,
                                     const std::vector<Record>& existing, bj::object fields) {
  // `existing` must be the result of a successful listing: an empty list is taken as proof that
  // the room has no record, and leads to a create.
  if (existing.empty()) return createOnce(client, ctx, collection, std::move(fields));
  return repeatableChange(client, ctx, "PATCH",
                          recordPath(collection, strVal(existing.front(), "id")),
                          bj::value(std::move(fields)));
}

// The batch request that changes the first record, or creates one under a new id when there
// is none.
bj::object upsertFirstRequest(std::string_view collection, const std::vector<Record>& existing,
                              bj::object fields) {
  if (!existing.empty())
    return batchRequest("PATCH", recordPath(collection, strVal(existing.front(), "id")),
                        std::move(fields));
  // Only a create sets an id; a PATCH names its record in the path, and `fields` is sent without
  // one.
  fields["id"] = newRecordId();
  return batchRequest("POST", recordsPath(collection), std::move(fields));
}

// The object and null entries of the list in `field`, in order; the library keeps null
// entries as they were sent.
std::optional<std::vector<bj::value>> objectsOf(const Record& r, std::string_view field) {
  // The result is always set, so a missing field, a field that is no array and an empty array all
  // read as an empty list. From [{"a":1}, 5, null] the object and the null are kept and the 5 is
  // dropped.
  std::vector<bj::value> out;
  if (const bj::value* v = r.if_contains(field); v && v->is_array()) {
    for (const auto& e : v->get_array())
      if (e.is_object() || e.is_null()) out.push_back(e);
  }
  return out;
}

bj::value listField(const std::optional<std::vector<bj::value>>& list) {
  // An unset list is sent as JSON null and an empty one as []. The difference does not survive a
  // reload, since objectsOf reads both back as an empty list.
  if (!list) return nullptr;
  bj::array a;
  a.reserve(list->size());
  for (const auto& o : *list) a.emplace_back(o);
  return a;
}

}  // namespace

// Never fails: when `config_json` is missing or does not decode, the result still carries the ids
// and version of the record's own fields, with empty devices and events. The version is never
// taken from the JSON.
domain::ConfigData toConfigData(const Record& r) {
  domain::ConfigData config;
  config.HotelID = intVal(r, "hotel_id");
  config.RoomTypeID = intVal(r, "room_type_id");
  config.Version = intVal(r, "version");
  // Set before the early returns below, so devices and events are present, if empty, on every
  // path. The custom lists have no such default and stay unset unless the JSON supplies them.
  config.Devices.emplace();
  config.Events.emplace();
  auto m = jsonMap(r, "config_json");
  if (!m) return config;
  auto stored = configFromMap(*m);
  if (!stored) return config;
  if (stored->Devices) config.Devices = std::move(stored->Devices);
  if (stored->Events) config.Events = std::move(stored->Events);
  if (stored->CustomGroups) config.CustomGroups = std::move(stored->CustomGroups);
  if (stored->CustomAliasTerms) config.CustomAliasTerms = std::move(stored->CustomAliasTerms);
  // The record's own field wins: with hotel_id 12 in the record and 7 in the JSON the result is
  // 12, and the 7 is used only when the field reads as 0.
  if (config.HotelID == 0) config.HotelID = stored->HotelID;
  if (config.RoomTypeID == 0) config.RoomTypeID = stored->RoomTypeID;
  return config;
}

domain::ConfigVersion toConfigVersion(const Record& r) {
  // The values are positional, so their order must follow the member order of ConfigVersion; most
  // are strings, and swapping two of those would still compile.
  return domain::ConfigVersion{intVal(r, "version_no"),  jsonMap(r, "config_json"),
                               strVal(r, "config_md5"),  strVal(r, "bin_md5"),
                               strVal(r, "config_name"), strVal(r, "published_at"),
                               strVal(r, "author"),      strVal(r, "remark")};
}

domain::TemplateLibrary toTemplateLibrary(const Record& r) {
  return {objectsOf(r, "custom_scene_templates"), objectsOf(r, "custom_action_groups")};
}

platform::Result<domain::ConfigData> configFromMap(const bj::object& m) {
  // The object is written out as text and parsed again so that the typed decoder does the field
  // mapping; an error of either step is returned.
  auto text = platform::json::toText(m);
  if (!text) return std::unexpected(text.error());
  domain::ConfigData config;
  if (auto st = platform::json::decodeBody(*text, config); !st) return std::unexpected(st.error());
  return config;
}

platform::Result<std::vector<Record>> hostConfigRepository::roomRecords(
    const platform::Context& ctx, std::string_view collection, std::int64_t hotelId,
    std::int64_t roomTypeId, std::string_view sort) {
  return client_->ListAll(ctx, collection, roomFilter(hotelId, roomTypeId), {}, sort);
}

platform::Result<domain::ConfigData> hostConfigRepository::LoadConfig(const platform::Context& ctx,
                                                                      std::int64_t hotelId,
                                                                      std::int64_t roomTypeId) {
  auto records = roomRecords(ctx, kConfigs, hotelId, roomTypeId);
  if (!records) return std::unexpected(records.error());
  if (!records->empty()) return toConfigData(records->front());
  // Nothing is stored for such a room. The reported version 1 is what Publish expects as the base
  // of a first publish, which then stores version 2.
  domain::ConfigData fresh;
  fresh.HotelID = hotelId;
  fresh.RoomTypeID = roomTypeId;
  fresh.Version = kFirstVersion;
  fresh.Devices.emplace();
  fresh.Events.emplace();
  return fresh;
}

platform::Result<std::int64_t> hostConfigRepository::CurrentVersion(const platform::Context& ctx,
                                                                    std::int64_t hotelId,
                                                                    std::int64_t roomTypeId) {
  auto records = roomRecords(ctx, kConfigs, hotelId, roomTypeId);
  if (!records) return std::unexpected(records.error());
  // The default must stay the same as in LoadConfig and Publish; otherwise a room without a record
  // would fail the base version check on its first publish.
  return records->empty() ? kFirstVersion : intVal(records->front(), "version");
}

platform::Result<domain::ConfigData> hostConfigRepository::Publish(const platform::Context& ctx,
                                                                   std::int64_t hotelId,
                                                                   std::int64_t roomTypeId,
                                                                   repository::PublishInput input) {
  // These records serve twice: their first one gives the version to compare with, and later
  // decides whether the batch changes a record or creates one.
  auto current = roomRecords(ctx, kConfigs, hotelId, roomTypeId);
  if (!current) return std::unexpected(current.error());
  const std::int64_t serverVersion =
      current->empty() ? kFirstVersion : intVal(current->front(), "version");
  // With base 4 and stored version 5 the caller edited an outdated configuration; it gets both
  // numbers back and nothing has been written yet.
  if (input.BaseVersion != serverVersion)
    return std::unexpected(repository::versionConflict(input.BaseVersion, serverVersion));

  domain::PersistPayload& payload = input.Payload;
  // The payload's lists are moved out here, so from this point `stored` is their only holder; the
  // other fields of `input` remain usable for the records below.
  domain::ConfigData stored{hotelId,
                            roomTypeId,
                            serverVersion + 1,
                            std::move(payload.Devices),
                            std::move(payload.Events),
                            std::move(payload.CustomGroups),
                            std::move(payload.CustomAliasTerms)};
  // Taken once the new version number is set. The one JSON text it yields goes into both the
  // configuration and the history entry, so the two hold the same content.
  auto digest = domain::digestConfig(stored);
  if (!digest) return std::unexpected(digest.error());

  // The image, the configuration and its history entry in one transaction: the current
  // version always has its history entry, and a failed publish leaves no image behind.
  bj::array writes;
  // Without an image no binary record is written, while the MD5 in `input` is still stored with
  // the configuration and the snapshot.
  if (!input.Image.empty())
    writes.push_back(batchRequest("POST", recordsPath(kBinaries),
                                  bj::object{{"id", newRecordId()},
                                             {"config_name", input.ConfigName},
                                             {"hotel_id", hotelId},
                                             {"room_type_id", roomTypeId},
                                             {"version_no", stored.Version},
                                             {"binary_file", platform::crypto::base64(input.Image)},
                                             {"md5", input.BinMD5}}));
  // This request copies the JSON text, and the snapshot request further down moves it away.
  // Swapping the two would leave the configuration with a moved-from string.
  writes.push_back(upsertFirstRequest(kConfigs, *current,
                                      {{"hotel_id", hotelId},
                                       {"room_type_id", roomTypeId},
                                       {"version", stored.Version},
                                       {"status", "published"},
                                       {"config_json", digest->JSON},
                                       {"bin_md5", input.BinMD5},
                                       {"config_name", input.ConfigName}}));
  // Kept in a variable because the id is needed again after the batch, to look for the snapshot
  // when no answer came.
  const std::string snapshotId = newRecordId();
  writes.push_back(batchRequest(
      "POST", recordsPath(kVersions),
      bj::object{{"id", snapshotId},
                 {"hotel_id", hotelId},
                 {"room_type_id", roomTypeId},
                 {"version_no", stored.Version},
                 {"config_json", std::move(digest->JSON)},
                 {"config_md5", digest->Digest},
                 {"bin_md5", input.BinMD5},
                 {"config_name", input.ConfigName},
                 {"published_at", platform::formatRFC3339(platform::Time::now())},
                 {"author", input.Author.empty() ? std::string("admin") : input.Author},
                 {"remark", input.Remark}}));
  auto written = client_->Batch(ctx, std::move(writes));
  if (written) return stored;
  // No answer: the transaction went through exactly when its history entry is stored.
  if (written.error().is(ErrUnanswered) && fetchRecord(*client_, ctx, kVersions, snapshotId))
    return stored;
  // Another publish stored this version, or created the room's configuration, first.
  if (isNotUnique(written.error())) {
    // The version is read again so that the conflict names the number now stored, which may be
    // past the one tried here. If that read fails, the number tried is reported, as at least that
    // one was contested.
    auto now = CurrentVersion(ctx, hotelId, roomTypeId);
    return std::unexpected(
        repository::versionConflict(input.BaseVersion, now ? *now : stored.Version));
  }
  return std::unexpected(written.error().wrap("hostconfig: publish"));
}

platform::Result<std::vector<domain::ConfigVersion>> hostConfigRepository::ListVersions(
    const platform::Context& ctx, std::int64_t hotelId, std::int64_t roomTypeId) {
  // By version number, as the server is asked: without a sort its order is none at all. Equal
  // numbers (a server without the unique index) newest first.
  auto records = roomRecords(ctx, kVersions, hotelId, roomTypeId, "-version_no,-@rowid");
  if (!records) return std::unexpected(records.error());
  std::vector<domain::ConfigVersion> newestFirst;
  newestFirst.reserve(records->size());
  for (const auto& r : *records) newestFirst.push_back(toConfigVersion(r));
  return newestFirst;
}

// History is only added to: at version 9, rolling back to 3 stores the content of version 3 as
// version 10, and versions 4 to 9 stay listed.
platform::Result<domain::ConfigData> hostConfigRepository::Rollback(const platform::Context& ctx,
                                                                    std::int64_t hotelId,
                                                                    std::int64_t roomTypeId,
                                                                    std::int64_t versionNo,
                                                                    const std::string& author) {
  // Oldest first decides which snapshot is used should several carry the same number.
  auto snapshots = client_->ListAll(
      ctx, kVersions,
      roomFilter(hotelId, roomTypeId) + " && version_no = " + std::to_string(versionNo), {},
      kOldestFirst);
  if (!snapshots) return std::unexpected(snapshots.error());
  if (snapshots->empty()) return std::unexpected(repository::versionNotFound(versionNo));
  const Record& old = snapshots->front();

  auto m = jsonMap(old, "config_json");
  // An empty result must stop here: going on would publish a configuration without content over
  // the current one.
  if (!m)
    return platform::fail("hostconfig: rollback: version " + std::to_string(versionNo) +
                          " holds no configuration");
  auto config = configFromMap(*m);
  if (!config) return std::unexpected(config.error());

  // Publish compares this number with the stored version once more, so a publish that lands
  // between the two reads ends in a version conflict instead of being overwritten.
  auto current = CurrentVersion(ctx, hotelId, roomTypeId);
  if (!current) return std::unexpected(current.error());

  repository::PublishInput input;
  // Only the four lists are taken over. Ids and version inside the old JSON are ignored; Publish
  // sets them from its arguments and the current version.
  input.Payload.Devices = std::move(config->Devices);
  input.Payload.Events = std::move(config->Events);
  input.Payload.CustomGroups = std::move(config->CustomGroups);
  input.Payload.CustomAliasTerms = std::move(config->CustomAliasTerms);
  input.BaseVersion = *current;
  // `old` refers into `snapshots`, which therefore has to stay alive and unchanged up to here. The
  // image itself is left empty, so the new version refers to the old one's image by MD5 alone.
  input.BinMD5 = strVal(old, "bin_md5");
  input.ConfigName = strVal(old, "config_name");
  // The stored remark reads "rolled back from v3" for version 3.
  input.Remark = "回滚自 v" + std::to_string(versionNo);
  // An empty author is passed on as it is and becomes "admin" in Publish.
  input.Author = author;
  return Publish(ctx, hotelId, roomTypeId, std::move(input));
}

platform::Status hostConfigRepository::ClearConfig(const platform::Context& ctx,
                                                   std::int64_t hotelId, std::int64_t roomTypeId) {
  // The configuration goes last: a clear too large for one batch that fails part-way leaves
  // the room's configuration in place.
  bj::array deletes;
  // Clearing the history along with the configuration lets numbering start over: the room counts
  // as version 1 again and its next publish stores version 2, which a leftover snapshot with that
  // number would block through the unique index.
  for (std::string_view collection : {kVersions, kBinaries, kTemplates, kConfigs}) {
    auto records = roomRecords(ctx, collection, hotelId, roomTypeId);
    // Deletes are only collected in this loop, so returning here leaves all records in place,
    // including those already listed.
    if (!records) return std::unexpected(records.error());
    for (const auto& r : *records)
      deletes.push_back(batchRequest("DELETE", recordPath(collection, strVal(r, "id"))));
  }
  return sendInBatches(*client_, ctx, deletes);
}

platform::Result<std::shared_ptr<const domain::TemplateLibrary>>
hostConfigRepository::LoadTemplates(const platform::Context& ctx, std::int64_t hotelId,
                                    std::int64_t roomTypeId) {
  auto records = roomRecords(ctx, kTemplates, hotelId, roomTypeId);
  // A failed read gives the same answer as a room without a library, so this method never returns
  // an error and callers cannot tell the two apart.
  if (!records || records->empty()) return std::make_shared<const domain::TemplateLibrary>();
  return std::make_shared<const domain::TemplateLibrary>(toTemplateLibrary(records->front()));
}

platform::Result<std::shared_ptr<const domain::TemplateLibrary>>
hostConfigRepository::SaveTemplates(const platform::Context& ctx, std::int64_t hotelId,
                                    std::int64_t roomTypeId, domain::TemplateLibrary library) {
  auto records = roomRecords(ctx, kTemplates, hotelId, roomTypeId);
  // Unlike LoadTemplates, a failed read ends the call: without knowing whether a record exists,
  // the write could not choose between change and create.
  if (!records) return std::unexpected(records.error());
  // Both lists are written each time, so a list left unset in `library` replaces the stored one
  // with null instead of keeping it.
  auto written = upsertFirst(*client_, ctx, kTemplates, *records,
                             {{"hotel_id", hotelId},
                              {"room_type_id", roomTypeId},
                              {"custom_scene_templates", listField(library.CustomSceneTemplates)},
                              {"custom_action_groups", listField(library.CustomActionGroups)}});
  if (!written) return std::unexpected(written.error());
  // Moved only now, as the fields above were built from copies of its lists. The caller gets its
  // own library back, not the server's record, so unset lists stay unset.
  return std::make_shared<const domain::TemplateLibrary>(std::move(library));
}

// An empty optional means the lock now belongs to `owner`; a filled one describes the lock that
// stands in the way. Owners are not compared, so a live lock of the same owner is reported like
// anyone else's.
platform::Result<std::optional<domain::PublishLock>> hostConfigRepository::AcquirePublishLock(
    const platform::Context& ctx, std::int64_t hotelId, std::int64_t roomTypeId,
    const std::string& owner, const std::string& expiresAt) {
  // The unique index on the room makes the create the atomic step: when another publish (of
  // this or another server process) created the lock between the read and the create, the
  // create is refused and the next round reads that holder back. A round is repeated only
  // when the lock that refused the create was gone again before it could be read.
  for (int round = 0; round < kLockRounds; ++round) {
    // Read anew in each round: if round one finds no lock but its create is refused, round two
    // normally finds the winner's record here and returns it.
    auto records = roomRecords(ctx, kLocks, hotelId, roomTypeId);
    if (!records) return std::unexpected(records.error());
    // One reading of the clock per round serves both the expiry test and `locked_at`.
    const platform::Time now = platform::Time::now();
    for (const auto& r : *records) {
      std::string expiry = strVal(r, "expires_at");
      if (!expiry.empty()) {
        // A lock blocks only while its expiry parses and lies strictly after now. An empty or
        // unreadable expiry, or one equal to now, counts as expired and the record is deleted.
        auto until = platform::parseRFC3339(expiry);
        if (until && *until > now)
          return std::optional<domain::PublishLock>(domain::PublishLock{
              hotelId, roomTypeId, strVal(r, "locked_by"), strVal(r, "locked_at"), expiry});
      }
      (void)deleteRecord(*client_, ctx, kLocks, r);
    }
    // If an expired record could not be deleted above, the unique index refuses this create and
    // the next round tries the deletion again. `expiresAt` is stored unchecked, so it must be RFC
    // 3339 text, or the next caller will treat the lock as expired.
    auto created = createOnce(*client_, ctx, kLocks,
                              {{"hotel_id", hotelId},
                               {"room_type_id", roomTypeId},
                               {"locked_by", owner},
                               {"locked_at", platform::formatRFC3339(now)},
                               {"expires_at", expiresAt}});
    if (created) return std::optional<domain::PublishLock>();
    // Only a refusal by the unique index is worth another round; other errors go back to the
    // caller at once.
    if (!isNotUnique(created.error())) return std::unexpected(created.error());
  }
  // Other publishes took and released the lock in every round: the room is busy, not broken.
  // No holder was seen alive, so the lock is answered with an unknown (empty) holder.
  platform::logLine("[hostconfig] publish lock of hotel " + std::to_string(hotelId) +
                    " room type " + std::to_string(roomTypeId) + " taken by others in " +
                    std::to_string(kLockRounds) + " rounds: answered as locked");
  return std::optional<domain::PublishLock>(domain::PublishLock{hotelId, roomTypeId, "", "", ""});
}

platform::Status hostConfigRepository::ReleasePublishLock(const platform::Context& ctx,
                                                          std::int64_t hotelId,
                                                          std::int64_t roomTypeId,
                                                          const std::string& owner) {
  auto records = roomRecords(ctx, kLocks, hotelId, roomTypeId);
  if (!records) return std::unexpected(records.error());
  // The owner check protects a successor: if this owner's lock expired and another publish has
  // taken the room since, that lock stays.
  for (const auto& r : *records)
    if (strVal(r, "locked_by") == owner) return deleteRecord(*client_, ctx, kLocks, r);
  // Finding no lock of this owner counts as success, so releasing twice or after expiry is no
  // error.
  return {};
}

}  // namespace pocketbase
