/*
 * Holds each room's configuration, history, templates and publish lock in maps that share one key
 * and one mutex. Reads fetch a shared pointer under mu_ and copy or parse after releasing it,
 * falling back to the seed file for a room without a configuration. Publishing checks the base
 * version, builds the new configuration and its snapshot unlocked, then checks again before
 * storing both. Rollback turns an old snapshot's text back into a configuration and stores it as
 * the newest version. configs_ and versions_ are written together and cleared together, so a room
 * with history also has a configuration.
 */
#include "internal/repository/mock/host_config_repository.h"

#include <utility>

#include "internal/domain/config_digest.h"
#include "internal/domain/free_form.h"
#include "internal/platform/clock.h"
#include "internal/repository/mock/data_files.h"

namespace mock {

namespace {

// The colon keeps pairs apart: hotel 1 with room type 23 gives "1:23" and hotel 12 with room type
// 3 gives "12:3", where plain joining would give "123" for both.
std::string roomKey(std::int64_t hotelId, std::int64_t roomTypeId) {
  return std::to_string(hotelId) + ":" + std::to_string(roomTypeId);
}

std::string now() {
  return platform::formatRFC3339(platform::Time::now());
}

}  // namespace

// Touches no member of the store, so it can run with or without mu_ held: PublishStored calls it
// unlocked, Rollback under the lock. Digest and text come from the same digestConfigText call and
// so describe the same configuration.
platform::Result<HostConfigRepository::SnapshotPtr> HostConfigRepository::snapshotOf(
    const domain::ConfigData& stored, std::string binMd5, std::string configName,
    const std::string& author, std::string remark, std::size_t expectedText) {
  auto digest = domain::digestConfigText(stored, expectedText);
  if (!digest) return std::unexpected(digest.error());
  auto snapshot = std::make_shared<Snapshot>();
  // The values are positional and must follow the member order of ConfigVersion. The empty
  // optional is there because the configuration is kept as text beside the version, not inside it.
  snapshot->version = domain::ConfigVersion{
      stored.Version,        std::nullopt, std::move(digest->Digest),         std::move(binMd5),
      std::move(configName), now(),        author.empty() ? "admin" : author, std::move(remark)};
  snapshot->text = std::make_shared<const std::string>(std::move(digest->Text));
  return snapshot;
}

HostConfigRepository::ConfigPtr HostConfigRepository::seedOf(std::int64_t hotelId,
                                                             std::int64_t roomTypeId) const {
  // A seed that cannot be read or decoded leaves the room empty rather than half-filled.
  domain::ConfigData seed;
  if (!readJSON(mockDataPath(dataDir_, "config.json"), seed)) seed = domain::ConfigData{};
  // One seed file serves all rooms, so the ids are overwritten after decoding, whatever the file
  // holds.
  seed.HotelID = hotelId;
  seed.RoomTypeID = roomTypeId;
  return std::make_shared<const domain::ConfigData>(std::move(seed));
}

// Finds the room's entry or creates it from the seed file, so a caller can rely on configs_
// holding the key afterwards. The file is then read with mu_ held, which happens only while the
// room has no configuration.
HostConfigRepository::ConfigPtr HostConfigRepository::seededLocked(const std::string& key,
                                                                   std::int64_t hotelId,
                                                                   std::int64_t roomTypeId) {
  auto it = configs_.find(key);
  if (it != configs_.end()) return it->second;
  auto stored = seedOf(hotelId, roomTypeId);
  configs_.emplace(key, stored);
  return stored;
}

// Must not be called with mu_ held, since the mutex is not recursive. The lock is dropped before
// the seed file is read, so other rooms do not wait for it. The answer may be out of date by the
// time it is used, so a writer has to check again under the lock.
HostConfigRepository::ConfigPtr HostConfigRepository::currentOrSeed(std::int64_t hotelId,
                                                                    std::int64_t roomTypeId) {
  {
    std::lock_guard lock(mu_);
    if (auto it = configs_.find(roomKey(hotelId, roomTypeId)); it != configs_.end())
      return it->second;
  }
  return seedOf(hotelId, roomTypeId);
}

platform::Result<domain::ConfigData> HostConfigRepository::LoadConfig(const platform::Context& ctx,
                                                                      std::int64_t hotelId,
                                                                      std::int64_t roomTypeId) {
  if (auto e = platform::ctxErr(ctx, "hostconfig.load")) return std::unexpected(*e);
  // The copy is made without the lock, which is fine because a stored configuration is replaced,
  // never modified.
  return *currentOrSeed(hotelId, roomTypeId);
}

platform::Result<std::int64_t> HostConfigRepository::CurrentVersion(const platform::Context& ctx,
                                                                    std::int64_t hotelId,
                                                                    std::int64_t roomTypeId) {
  if (auto e = platform::ctxErr(ctx, "hostconfig.load")) return std::unexpected(*e);
  return currentOrSeed(hotelId, roomTypeId)->Version;
}

platform::Result<domain::ConfigData> HostConfigRepository::Publish(const platform::Context& ctx,
                                                                   std::int64_t hotelId,
                                                                   std::int64_t roomTypeId,
                                                                   repository::PublishInput input) {
  auto stored = PublishStored(ctx, hotelId, roomTypeId, std::move(input));
  if (!stored) return std::unexpected(stored.error());
  return *stored->Config;
}

// Works optimistically. With the room at version 4, two publishers with BaseVersion 4 can both
// pass the first check and both prepare version 5; the first to take the lock stores it, and the
// other then finds 5 instead of 4 and gets a version conflict.
platform::Result<domain::StoredConfig> HostConfigRepository::PublishStored(
    const platform::Context& ctx, std::int64_t hotelId, std::int64_t roomTypeId,
    repository::PublishInput input) {
  if (auto e = platform::ctxErr(ctx, "hostconfig.publish")) return std::unexpected(*e);
  const std::string key = roomKey(hotelId, roomTypeId);
  // A publish that is refused stores nothing, not even the room's seed.
  if (auto current = currentOrSeed(hotelId, roomTypeId); current->Version != input.BaseVersion)
    return std::unexpected(repository::versionConflict(input.BaseVersion, current->Version));
  // Only a size hint for building the text; it stays 0 for a room without history.
  std::size_t expectedText = 0;
  {
    std::lock_guard lock(mu_);
    if (auto it = versions_.find(key); it != versions_.end() && !it->second.empty())
      expectedText = it->second.back()->text.load()->size();
  }

  // Prepared as if the base version were still current; stored only when it is.
  domain::PersistPayload& payload = input.Payload;
  // The payload is moved out, so input.Payload is spent from here on. The version is settled now
  // because the digest is taken over this object.
  auto stored = std::make_shared<const domain::ConfigData>(
      domain::ConfigData{hotelId, roomTypeId, input.BaseVersion + 1, std::move(payload.Devices),
                         std::move(payload.Events), std::move(payload.CustomGroups),
                         std::move(payload.CustomAliasTerms)});
  auto snapshot = snapshotOf(*stored, std::move(input.BinMD5), std::move(input.ConfigName),
                             input.Author, std::move(input.Remark), expectedText);
  if (!snapshot) return std::unexpected(snapshot.error());

  ConfigPtr replaced;  // freed after the lock is let go
  {
    std::lock_guard lock(mu_);
    // Looked up afresh, because another publish, a rollback or a clear may have run while the
    // snapshot was being built. A room without a configuration gets its seed here, so the version
    // is compared with the seed's.
    ConfigPtr current = seededLocked(key, hotelId, roomTypeId);
    if (current->Version != input.BaseVersion)
      return std::unexpected(repository::versionConflict(input.BaseVersion, current->Version));
    // seededLocked has made sure the key exists, so this swaps a present entry and hands the old
    // configuration to `replaced`.
    replaced = std::exchange(configs_[key], stored);
    // Appending keeps the history oldest first. The pointer is copied, not moved, because the
    // return below still reads the snapshot.
    versions_[key].push_back(*snapshot);
  }
  // The new snapshot's text is still appendConfigText of the stored configuration.
  return domain::StoredConfig{std::move(stored), (*snapshot)->text.load()};
}

// Overwrites `version` with the stored fields before parsing, so after a failure it is filled but
// lacks its ConfigJSON.
platform::Status HostConfigRepository::readBack(const Snapshot& snapshot,
                                                domain::ConfigVersion& version) {
  version = snapshot.version;
  // The pointer returned by load() lives until the parse is done, so a swap of the text by another
  // thread cannot free it meanwhile.
  auto json = platform::json::parse(*snapshot.text.load());
  if (!json) return std::unexpected(json.error().wrap("hostconfig.versions"));
  version.ConfigJSON = std::move(json->as_object());
  return {};
}

std::shared_ptr<const std::string> HostConfigRepository::answerTextOf(const Snapshot& snapshot) {
  // Two first listings at once may both rewrite it; they write the same text.
  std::shared_ptr<const std::string> text = snapshot.text.load();
  if (snapshot.answerForm.load(std::memory_order_acquire)) return text;
  // A failed parse or write returns before either store below, so the snapshot stays as it was and
  // the next listing tries again.
  auto json = platform::json::parse(*text);
  if (!json) return nullptr;
  std::string sorted;
  sorted.reserve(text->size());
  if (!platform::json::write(sorted, domain::freeFormJson(json->as_object()))) return nullptr;
  text = std::make_shared<const std::string>(std::move(sorted));
  snapshot.text.store(text);
  snapshot.answerForm.store(true, std::memory_order_release);
  return text;
}

// Copies pointers only, so the lock is held briefly however large the configurations are. Versions
// stored as 1, 2, 3 come back as 3, 2, 1.
std::vector<HostConfigRepository::SnapshotPtr> HostConfigRepository::historyOf(
    std::int64_t hotelId, std::int64_t roomTypeId) {
  std::vector<SnapshotPtr> newestFirst;
  // A room never written has no history yet: nothing is stored for it.
  std::lock_guard lock(mu_);
  // Uses find, as operator[] would leave an empty history behind for each room merely read.
  if (auto it = versions_.find(roomKey(hotelId, roomTypeId)); it != versions_.end())
    newestFirst.assign(it->second.rbegin(), it->second.rend());
  return newestFirst;
}

// Snapshots are immutable, so holding them is holding the history as it was.
class HostConfigRepository::HistoryScan : public repository::Scan<domain::ConfigVersion> {
 public:
  explicit HistoryScan(std::vector<SnapshotPtr> newestFirst) : held_(std::move(newestFirst)) {}
  std::size_t size() const override { return held_.size(); }
  // Each version's `configJson` is its snapshot's text in the answer form. The store wrote
  // every snapshot's text itself from a configuration, so it reads back; were it not to, the
  // version would go out with a null `configJson` rather than cut the list.
  const domain::ConfigVersion* next(std::size_t& cursor,
                                    domain::ConfigVersion& scratch) const override {
    // The position belongs to the caller, so several walks can share one scan. With two snapshots
    // the cursor goes 0, 1, 2, and the call at 2 returns null.
    if (cursor >= held_.size()) return nullptr;
    const Snapshot& snapshot = *held_[cursor++];
    // Each call overwrites scratch, so the record returned before is gone once next is called
    // again with the same scratch.
    scratch = snapshot.version;
    scratch.ConfigJSONText.Text = answerTextOf(snapshot);
    return &scratch;
  }

 private:
  std::vector<SnapshotPtr> held_;
};

// Parses every snapshot after historyOf has released the lock. One text that does not read back
// fails the whole list, whereas a scan goes on with a null text for that version.
platform::Result<std::vector<domain::ConfigVersion>> HostConfigRepository::ListVersions(
    const platform::Context& ctx, std::int64_t hotelId, std::int64_t roomTypeId) {
  if (auto e = platform::ctxErr(ctx, "hostconfig.versions")) return std::unexpected(*e);
  const std::vector<SnapshotPtr> held = historyOf(hotelId, roomTypeId);
  std::vector<domain::ConfigVersion> newestFirst(held.size());
  for (std::size_t i = 0; i < held.size(); ++i)
    if (auto st = readBack(*held[i], newestFirst[i]); !st) return std::unexpected(st.error());
  return newestFirst;
}

platform::Result<std::shared_ptr<const repository::Scan<domain::ConfigVersion>>>
HostConfigRepository::ScanVersions(const platform::Context& ctx, std::int64_t hotelId,
                                   std::int64_t roomTypeId) {
  if (auto e = platform::ctxErr(ctx, "hostconfig.versions")) return std::unexpected(*e);
  return std::make_shared<const HistoryScan>(historyOf(hotelId, roomTypeId));
}

// Holds mu_ from lookup to store, so unlike a publish it needs no second version check. With the
// room at version 5, rolling back to 2 stores version 2's content as version 6; versions 2 to 5
// stay in the history.
platform::Result<domain::ConfigData> HostConfigRepository::Rollback(const platform::Context& ctx,
                                                                    std::int64_t hotelId,
                                                                    std::int64_t roomTypeId,
                                                                    std::int64_t versionNo,
                                                                    const std::string& author) {
  if (auto e = platform::ctxErr(ctx, "hostconfig.rollback")) return std::unexpected(*e);
  const std::string key = roomKey(hotelId, roomTypeId);
  std::lock_guard lock(mu_);
  SnapshotPtr old;
  if (auto it = versions_.find(key); it != versions_.end()) {
    for (const auto& s : it->second) {
      if (s->version.VersionNo == versionNo) {
        old = s;
        break;
      }
    }
  }
  // Comes before seededLocked, so asking for an unknown version does not seed the room.
  if (!old) return std::unexpected(repository::versionNotFound(versionNo));
  ConfigPtr current = seededLocked(key, hotelId, roomTypeId);

  domain::ConfigData config;
  if (auto st = platform::json::decodeBody(*old->text.load(), config); !st)
    return std::unexpected(st.error());
  // The ids and version are set after decoding, so they replace anything the text brought along.
  config.HotelID = hotelId;
  config.RoomTypeID = roomTypeId;
  config.Version = current->Version + 1;
  // The image checksum and name are carried over from the old version, while the author is whoever
  // asked for the rollback. The remark, in Chinese, says where it came from: for version 2 it
  // reads "回滚自 v2".
  auto snapshot = snapshotOf(config, old->version.BinMD5, old->version.ConfigName, author,
                             "回滚自 v" + std::to_string(versionNo));
  if (!snapshot) return std::unexpected(snapshot.error());

  // Both maps change only after decoding and digest have succeeded, so an error leaves the current
  // version in place.
  configs_[key] = std::make_shared<const domain::ConfigData>(config);
  versions_[key].push_back(std::move(*snapshot));
  return config;
}

// Drops the history along with the configuration, so numbering starts again from the seed's
// version. The publish lock is left alone, and clearing a room that was never written succeeds
// too.
platform::Status HostConfigRepository::ClearConfig(const platform::Context& ctx,
                                                   std::int64_t hotelId, std::int64_t roomTypeId) {
  if (auto e = platform::ctxErr(ctx, "hostconfig.clear")) return std::unexpected(*e);
  const std::string key = roomKey(hotelId, roomTypeId);
  std::lock_guard lock(mu_);
  configs_.erase(key);
  versions_.erase(key);
  templates_.erase(key);
  return {};
}

platform::Result<std::shared_ptr<const domain::TemplateLibrary>>
HostConfigRepository::LoadTemplates(const platform::Context& ctx, std::int64_t hotelId,
                                    std::int64_t roomTypeId) {
  if (auto e = platform::ctxErr(ctx, "hostconfig.loadTemplates")) return std::unexpected(*e);
  {
    std::lock_guard lock(mu_);
    if (auto it = templates_.find(roomKey(hotelId, roomTypeId)); it != templates_.end())
      return it->second;
  }
  // A room without templates is no error: it gets a fresh empty library, which is not stored.
  return std::make_shared<const domain::TemplateLibrary>();
}

// Replaces the whole library, with no merging. Whoever still holds the previous one keeps it
// unchanged, because only the pointer in the map is swapped.
platform::Result<std::shared_ptr<const domain::TemplateLibrary>>
HostConfigRepository::SaveTemplates(const platform::Context& ctx, std::int64_t hotelId,
                                    std::int64_t roomTypeId, domain::TemplateLibrary library) {
  if (auto e = platform::ctxErr(ctx, "hostconfig.saveTemplates")) return std::unexpected(*e);
  auto stored = std::make_shared<const domain::TemplateLibrary>(std::move(library));
  std::lock_guard lock(mu_);
  const std::string key = roomKey(hotelId, roomTypeId);
  // Called for its effect alone: the room gets a configuration if it has none.
  seededLocked(key, hotelId, roomTypeId);
  templates_[key] = stored;
  return stored;
}

// An empty optional means the lock was taken; a filled one is the unexpired lock that stands in
// the way. The owner is not compared, so a holder asking again before expiry gets its own lock
// back and no extension.
platform::Result<std::optional<domain::PublishLock>> HostConfigRepository::AcquirePublishLock(
    const platform::Context& ctx, std::int64_t hotelId, std::int64_t roomTypeId,
    const std::string& owner, const std::string& expiresAt) {
  if (auto e = platform::ctxErr(ctx, "hostconfig.acquireLock")) return std::unexpected(*e);
  const std::string key = roomKey(hotelId, roomTypeId);
  std::lock_guard lock(mu_);
  // Read once mu_ is held, so time spent waiting for the mutex counts towards the expiry.
  const platform::Time at = platform::Time::now();
  if (auto it = publishLocks_.find(key); it != publishLocks_.end()) {
    auto expiry = platform::parseRFC3339(it->second.ExpiresAt);
    // A lock expiring at 10:00:30 still blocks at 10:00:29 but can be replaced at 10:00:30
    // exactly. An expiry text that does not parse counts as expired, so it cannot block the room
    // for good.
    if (expiry && *expiry > at) return std::optional<domain::PublishLock>(it->second);
  }
  publishLocks_[key] =
      domain::PublishLock{hotelId, roomTypeId, owner, platform::formatRFC3339(at), expiresAt};
  return std::optional<domain::PublishLock>();
}

// Succeeds even when there is nothing to release. The owner check matters after an expiry: if A's
// lock ran out and B took over, a late release by A must leave B's lock standing.
platform::Status HostConfigRepository::ReleasePublishLock(const platform::Context& ctx,
                                                          std::int64_t hotelId,
                                                          std::int64_t roomTypeId,
                                                          const std::string& owner) {
  if (auto e = platform::ctxErr(ctx, "hostconfig.releaseLock")) return std::unexpected(*e);
  const std::string key = roomKey(hotelId, roomTypeId);
  std::lock_guard lock(mu_);
  if (auto it = publishLocks_.find(key); it != publishLocks_.end() && it->second.LockedBy == owner)
    publishLocks_.erase(it);
  return {};
}

}  // namespace mock
