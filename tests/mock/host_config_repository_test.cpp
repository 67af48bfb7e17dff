// The development host configuration store: seeding, publish with its version check,
// snapshots, rollback, clearing, template libraries and publish locks.

#include "internal/repository/mock/host_config_repository.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "internal/domain/config_digest.h"
#include "internal/domain/config_text.h"
#include "internal/platform/clock.h"
#include "mock/temp_dir.h"

namespace {

using testutil::TempDir;
using testutil::writeFile;

namespace bj = platform::json::bj;

// The seed names hotel 77 and no room type, which lets the tests see that the ids of the request
// replace those of the file. Its version 1 is the base of a room's first publish.
const char* kSeed =
    R"({"hotelId":77,"version":1,"devices":[{"deviceId":"d1","name":"主机","kind":"host",)"
    R"("modelId":"m1","deviceType":1,"inputLoops":null,"outputLoops":[]}],"events":[],)"
    R"("customGroups":[{"id":"g1","name":"灯"}]})";

// The outcome of an operation without its value.
template <class T>
platform::Status statusOf(const platform::Result<T>& r) {
  // Keeps the error and drops the value, so that operations with different result types fit into
  // one table of calls.
  if (!r) return std::unexpected(r.error());
  return {};
}

// Gives a time relative to the present as text; a negative number gives a past one, as an expired
// lock needs.
std::string later(int seconds) {
  return platform::formatRFC3339(platform::Time::now().add(std::chrono::seconds(seconds)));
}

// Builds a publish request on top of version `base`, with one device whose name and id come from
// `name`, so a test can tell later whose payload was stored. Custom groups stay unset, which shows
// that a publish replaces the seed's lists instead of merging with them.
repository::PublishInput payloadAt(std::int64_t base, const std::string& name = "设备") {
  repository::PublishInput in;
  in.BaseVersion = base;
  in.Payload.Version = base;
  domain::ConfigDevice device;
  device.DeviceID = "d-" + name;
  device.Name = name;
  in.Payload.Devices = std::vector<domain::ConfigDevice>{device};
  in.Payload.Events = std::vector<domain::ConfigEvent>{};
  return in;
}

// Gives each test a store of its own with the seed in its data directory. The store is constructed
// before SetUp writes config.json, so the tests need the seed to be read when a room is first
// used. Most of them work on hotel 1, room 2.
class HostConfigStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { writeFile(dir / "config.json", kSeed); }

  // Returns the version numbers in the order the store lists them, so callers check the sorting as
  // well as the content.
  std::vector<std::int64_t> versionNumbers(std::int64_t hotel = 1, std::int64_t room = 2) {
    auto versions = store.ListVersions(ctx, hotel, room);
    EXPECT_TRUE(versions);
    std::vector<std::int64_t> numbers;
    for (const auto& v : *versions) numbers.push_back(v.VersionNo);
    return numbers;
  }

  TempDir dir;
  mock::HostConfigRepository store{dir.path()};
  platform::Context ctx;
};

TEST_F(HostConfigStoreTest, SeedCarriesTheRoomIds) {
  auto config = store.LoadConfig(ctx, 1, 2);
  ASSERT_TRUE(config);
  // The file says 77; the id asked for wins.
  EXPECT_EQ(config->HotelID, 1);
  EXPECT_EQ(config->RoomTypeID, 2);
  EXPECT_EQ(config->Version, 1);
  ASSERT_TRUE(config->Devices);
  EXPECT_EQ(config->Devices->front().Name, "主机");
  ASSERT_TRUE(config->CustomGroups);
  EXPECT_EQ(config->CustomGroups->front().ID, "g1");

  EXPECT_EQ(store.CurrentVersion(ctx, 1, 2), 1);
  EXPECT_EQ(store.CurrentVersion(ctx, 5, 6), 1);  // seeds a room of its own

  // Ids are plain keys here: a negative hotel gets a seeded room like any other.
  auto other = store.LoadConfig(ctx, -3, 9);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->HotelID, -3);
  EXPECT_EQ(other->RoomTypeID, 9);
}

// A seed that cannot be used gives an empty configuration and not an error. In the "halfway" case
// version 5 and a device come before the wrong "events", and none of that may remain: the version
// must be 0 and the lists unset.
TEST_F(HostConfigStoreTest, SeedMissingOrUndecodableIsEmpty) {
  struct Case {
    std::string name;
    std::optional<std::string> file;
  } cases[] = {
      {"missing", std::nullopt},
      {"not JSON", "{\"version\":"},
      {"wrong type halfway", R"({"version":5,"devices":[{"deviceId":"x"}],"events":7})"},
      {"null", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir here;  // also the working directory, away from the seeds of the source tree
    testutil::WorkingDir cd(here.path());
    if (c.file) writeFile(here / "config.json", *c.file);
    mock::HostConfigRepository fresh(here.path());
    auto config = fresh.LoadConfig(ctx, 4, 5);
    ASSERT_TRUE(config);
    EXPECT_EQ(*config, (domain::ConfigData{4, 5, 0, {}, {}, {}, {}}));
  }
}

TEST_F(HostConfigStoreTest, PublishChecksTheBaseVersion) {
  // The room is at seed version 1, which is the base given here, so the publish is accepted and
  // stored as version 2.
  auto stored = store.Publish(ctx, 1, 2, payloadAt(1));
  ASSERT_TRUE(stored) << stored.error().message();
  EXPECT_EQ(stored->Version, 2);
  EXPECT_EQ(stored->HotelID, 1);
  EXPECT_EQ(stored->RoomTypeID, 2);
  EXPECT_FALSE(stored->CustomGroups);  // the payload's lists, not the seed's

  auto again = store.Publish(ctx, 1, 2, payloadAt(1, "晚到"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "VERSION_CONFLICT: client version 1 != server version 2");
  // The refused publish has left the configuration, the current version and the history as they
  // were.
  EXPECT_EQ(*store.LoadConfig(ctx, 1, 2), *stored);
  EXPECT_EQ(store.CurrentVersion(ctx, 1, 2), 2);
  EXPECT_EQ(versionNumbers(), (std::vector<std::int64_t>{2}));

  // A base ahead of the store is refused like one behind it: the two versions must be equal.
  auto ahead = store.Publish(ctx, 1, 2, payloadAt(3));
  ASSERT_FALSE(ahead);
  EXPECT_EQ(ahead.error().message(), "VERSION_CONFLICT: client version 3 != server version 2");
}

TEST_F(HostConfigStoreTest, SnapshotOfThePublish) {
  auto in = payloadAt(1);
  in.BinMD5 = "0123456789abcdef0123456789abcdef";
  in.Image = std::string("\x01\x02", 2);
  in.ConfigName = "2_Config-1001-酒店-房型-250307080910";
  in.Remark = "首次发布";
  // Passes a copy, so that `in` is still whole for the comparisons below.
  auto stored = store.Publish(ctx, 1, 2, repository::PublishInput(in));
  ASSERT_TRUE(stored);

  auto versions = store.ListVersions(ctx, 1, 2);
  ASSERT_TRUE(versions);
  ASSERT_EQ(versions->size(), 1u);
  const auto& v = versions->front();
  // The digest is taken again from the stored configuration, which carries the new version and the
  // room's ids, and not from the payload that was sent.
  auto digest = domain::digestConfig(*stored);
  ASSERT_TRUE(digest);
  EXPECT_EQ(v.VersionNo, 2);
  EXPECT_EQ(v.ConfigJSON, digest->JSON);
  EXPECT_EQ(v.ConfigMD5, digest->Digest);
  EXPECT_EQ(v.BinMD5, in.BinMD5);
  EXPECT_EQ(v.ConfigName, in.ConfigName);
  EXPECT_EQ(v.Author, "admin");  // none given
  EXPECT_EQ(v.Remark, "首次发布");
  auto at = platform::parseRFC3339(v.PublishedAt);
  ASSERT_TRUE(at) << v.PublishedAt;
  // The publish time is written with the same zone offset that the platform's clock uses.
  EXPECT_EQ(at->offsetSeconds, platform::Time::now().offsetSeconds);
}

// The stored configuration handed out as held: the one the store answers with afterwards, with
// the text its snapshot's digest was taken from; Publish answers a copy of the same.
TEST_F(HostConfigStoreTest, PublishStoredHandsOutTheStoredRecords) {
  // The name contains characters that are escaped in JSON text, so the text comparison below also
  // covers the escaping.
  auto stored = store.PublishStored(ctx, 1, 2, payloadAt(1, "面板<&>"));
  ASSERT_TRUE(stored);
  ASSERT_TRUE(stored->Config);
  ASSERT_TRUE(stored->Text);
  auto loaded = store.LoadConfig(ctx, 1, 2);
  ASSERT_TRUE(loaded);
  // Compares the values behind the pointer with a separate load, so the record handed out and the
  // store's own answer must agree.
  EXPECT_EQ(*stored->Config, *loaded);
  EXPECT_EQ(stored->Config->Version, 2);
  std::string text;
  ASSERT_TRUE(domain::appendConfigText(text, *loaded));
  EXPECT_EQ(*stored->Text, text);
  auto versions = store.ListVersions(ctx, 1, 2);
  ASSERT_TRUE(versions);
  auto digest = domain::digestConfig(*loaded);
  ASSERT_TRUE(digest);
  EXPECT_EQ(versions->front().ConfigMD5, digest->Digest);

  auto copied = store.Publish(ctx, 1, 2, payloadAt(2, "面板2"));
  ASSERT_TRUE(copied);
  // The second publish has replaced the stored configuration, so it is loaded again before the
  // comparison.
  loaded = store.LoadConfig(ctx, 1, 2);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*copied, *loaded);
  // The records handed out before stay as they were.
  EXPECT_EQ(stored->Config->Version, 2);
  EXPECT_EQ(*stored->Text, text);

  // The second publish took the room from 2 to 3, so base 2 is out of date.
  auto refused = store.PublishStored(ctx, 1, 2, payloadAt(2));
  ASSERT_FALSE(refused);
  // The arguments are the client's version, then the server's.
  EXPECT_EQ(refused.error().message(), repository::versionConflict(2, 3).message());
}

TEST_F(HostConfigStoreTest, VersionsNewestFirstAndRollback) {
  EXPECT_EQ(versionNumbers(), (std::vector<std::int64_t>{}));
  // Version 2 gets a binary digest and a name of its own, and version 3 a different digest, so
  // that the rollback can be seen to copy from 2 and not from the latest.
  auto v2 = payloadAt(1, "二");
  v2.BinMD5 = "md5-of-2";
  v2.ConfigName = "name-of-2";
  ASSERT_TRUE(store.Publish(ctx, 1, 2, v2));
  auto v3 = payloadAt(2, "三");
  v3.BinMD5 = "md5-of-3";
  v3.Author = "张三";
  ASSERT_TRUE(store.Publish(ctx, 1, 2, v3));
  // The seed's version 1 is not in the history, which holds published versions only.
  EXPECT_EQ(versionNumbers(), (std::vector<std::int64_t>{3, 2}));

  // A rollback does not turn the number back. It stores the lists of version 2 as a new version, 3
  // + 1 = 4, and leaves 2 and 3 in the history.
  auto back = store.Rollback(ctx, 1, 2, 2, "李四");
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->Version, 4);
  EXPECT_EQ(back->HotelID, 1);
  EXPECT_EQ(back->RoomTypeID, 2);
  EXPECT_EQ(back->Devices->front().Name, "二");
  EXPECT_EQ(*store.LoadConfig(ctx, 1, 2), *back);
  EXPECT_EQ(versionNumbers(), (std::vector<std::int64_t>{4, 3, 2}));

  auto versions = *store.ListVersions(ctx, 1, 2);
  EXPECT_EQ(versions[0].Remark, "回滚自 v2");
  // Binary digest and name come from the version rolled back to, while the author is the one who
  // asked for the rollback.
  EXPECT_EQ(versions[0].BinMD5, "md5-of-2");
  EXPECT_EQ(versions[0].ConfigName, "name-of-2");
  EXPECT_EQ(versions[0].Author, "李四");
  // The configuration digest is that of the new version 4, taken from the configuration the
  // rollback returned.
  EXPECT_EQ(versions[0].ConfigMD5, domain::digestConfig(*back)->Digest);
  EXPECT_EQ(versions[1].Author, "张三");

  // A rollback without author records admin; the next publish builds on the rolled-back one.
  ASSERT_TRUE(store.Rollback(ctx, 1, 2, 4, ""));
  EXPECT_EQ(store.ListVersions(ctx, 1, 2)->front().Author, "admin");
  // The rollback to 4 was stored as version 5, so 5 is the base here and the publish becomes 6.
  EXPECT_TRUE(store.Publish(ctx, 1, 2, payloadAt(5)));
  EXPECT_EQ(versionNumbers(), (std::vector<std::int64_t>{6, 5, 4, 3, 2}));
}

TEST_F(HostConfigStoreTest, ScanHoldsTheHistoryOfItsMoment) {
  // Taken before the first publish, this scan has to stay empty whatever happens afterwards.
  auto empty = store.ScanVersions(ctx, 1, 2);
  ASSERT_TRUE(empty);
  ASSERT_TRUE(store.Publish(ctx, 1, 2, payloadAt(1, "二")));
  ASSERT_TRUE(store.Publish(ctx, 1, 2, payloadAt(2, "三")));
  // A copy made now, as the reference for the scan after the room has changed.
  const auto listed = *store.ListVersions(ctx, 1, 2);
  auto scan = store.ScanVersions(ctx, 1, 2);
  ASSERT_TRUE(scan);

  // Later publishes, rollbacks and a clear change neither scan.
  ASSERT_TRUE(store.Rollback(ctx, 1, 2, 2, "李四"));
  // The rollback from version 3 made version 4, hence this base.
  ASSERT_TRUE(store.Publish(ctx, 1, 2, payloadAt(4, "五")));
  ASSERT_TRUE(store.ClearConfig(ctx, 1, 2));
  EXPECT_EQ((*empty)->size(), 0u);
  // The room has been cleared by now, yet the scan still holds versions 3 and 2.
  ASSERT_EQ((*scan)->size(), 2u);
  // Read twice, as a list answer does: the same versions, newest first, each time, written
  // as the listed ones are although the scan hands out their stored text.
  std::vector<std::string> want;
  for (const auto& v : listed) ASSERT_TRUE(domain::appendJson(want.emplace_back(), v));
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    std::vector<std::string> scanned;
    domain::ConfigVersion scratch;
    // The reader owns the position: `next` moves the cursor on and answers null at the end, so
    // starting again from 0 repeats the same scan. `scratch` is storage lent to it for the version
    // being handed out, so a result is used before the next call.
    std::size_t cursor = 0;
    while (const auto* v = (*scan)->next(cursor, scratch)) {
      // The scan carries the configuration as ready text where the listing carries a value. Both
      // must still be written as the same JSON.
      EXPECT_TRUE(v->ConfigJSONText);
      ASSERT_TRUE(domain::appendJson(scanned.emplace_back(), *v));
    }
    EXPECT_EQ(scanned, want);
  }
  EXPECT_EQ(listed[0].ConfigJSON->at("devices").at(0).at("name"), "三");
}

TEST_F(HostConfigStoreTest, ListingRewritesTheHistoryWithoutChangingWhatItHolds) {
  domain::PersistPayload body;
  // The keys of "params" are deliberately out of order, at two levels, and a few characters need
  // escaping. This makes a difference between the text as sent and the text as listed visible.
  ASSERT_TRUE(platform::json::decodeBody(
      R"({"devices":[{"deviceId":"d1","name":"<主机>"}],"events":[{"scenes":[{"actions":[)"
      R"({"method":"SetRelay","params":{"z":[1,{"y":2.5,"b":"&"}],"Delay":3,"a":null}}]}]}]})",
      body));
  repository::PublishInput in;
  in.BaseVersion = 1;
  in.Payload = std::move(body);
  auto published = store.PublishStored(ctx, 1, 2, std::move(in));
  ASSERT_TRUE(published && published->Text);
  // Text and configuration are copied before the first listing, to be compared with the state
  // after it.
  const std::string publishAnswer = *published->Text;
  const domain::ConfigData config = *published->Config;

  // Listed twice: the first listing rewrites the snapshot's text, the second copies it.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    const auto listed = *store.ListVersions(ctx, 1, 2);
    auto scan = *store.ScanVersions(ctx, 1, 2);
    domain::ConfigVersion scratch;
    std::size_t cursor = 0;
    const auto* v = scan->next(cursor, scratch);
    ASSERT_TRUE(v && v->ConfigJSONText);
    std::string want, got;
    ASSERT_TRUE(domain::appendJson(want, listed.front()));
    ASSERT_TRUE(domain::appendJson(got, *v));
    EXPECT_EQ(got, want);
    EXPECT_NE(got.find(R"("params":{"Delay":3,"a":null,"z":[1,{"b":"\u0026","y":2.5}]})"),
              std::string::npos)
        << got;
  }
  // The publish's own text is not touched, and the version rolls back to the same lists.
  EXPECT_EQ(*published->Text, publishAnswer);
  auto back = store.Rollback(ctx, 1, 2, 2, "李四");
  ASSERT_TRUE(back);
  // Only the lists are compared, because the rollback has a version number of its own.
  EXPECT_EQ(back->Devices, config.Devices);
  EXPECT_EQ(back->Events, config.Events);
}

TEST_F(HostConfigStoreTest, RollbackToAnUnknownVersionChangesNothing) {
  ASSERT_TRUE(store.Publish(ctx, 1, 2, payloadAt(1)));
  auto before = *store.LoadConfig(ctx, 1, 2);
  // 9 was not published, 1 is the seed's version and has no snapshot, and 0 and -2 cannot be
  // versions of this room.
  for (std::int64_t n : {9, 1, 0, -2}) {
    SCOPED_TRACE(n);
    auto r = store.Rollback(ctx, 1, 2, n, "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "hostconfig: version not found: " + std::to_string(n));
  }
  EXPECT_EQ(*store.LoadConfig(ctx, 1, 2), before);
  EXPECT_EQ(versionNumbers(), (std::vector<std::int64_t>{2}));
  // Another room's history is not searched.
  EXPECT_FALSE(store.Rollback(ctx, 1, 3, 2, "x"));
}

TEST_F(HostConfigStoreTest, ClearStartsFromTheSeedAgainAndKeepsTheLock) {
  ASSERT_TRUE(store.Publish(ctx, 1, 2, payloadAt(1)));
  domain::TemplateLibrary library{std::vector<bj::value>{bj::object{{"a", 1.0}}}, std::nullopt};
  ASSERT_TRUE(store.SaveTemplates(ctx, 1, 2, library));
  // An empty answer means that the caller now holds the lock; a value describes the holder who
  // stands in the way. The tests below read the result the same way.
  ASSERT_FALSE(*store.AcquirePublishLock(ctx, 1, 2, "张三", later(30)));
  ASSERT_TRUE(store.Publish(ctx, 1, 3, payloadAt(1)));  // another room

  // Drops the room's configuration, its history and its templates. The lock is left alone, so a
  // clear does not let a second publisher in.
  ASSERT_TRUE(store.ClearConfig(ctx, 1, 2));
  auto config = store.LoadConfig(ctx, 1, 2);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->Version, 1);
  EXPECT_EQ(config->HotelID, 1);
  EXPECT_EQ(config->RoomTypeID, 2);
  EXPECT_EQ(config->Devices->front().Name, "主机");
  EXPECT_EQ(versionNumbers(), (std::vector<std::int64_t>{}));
  EXPECT_EQ(**store.LoadTemplates(ctx, 1, 2), domain::TemplateLibrary{});
  // Asking as someone else reveals the holder: the answer still names the owner from before the
  // clear.
  auto held = store.AcquirePublishLock(ctx, 1, 2, "李四", later(30));
  ASSERT_TRUE(held && *held);
  EXPECT_EQ((*held)->LockedBy, "张三");
  // The other room, published before the clear, keeps its history.
  EXPECT_EQ(versionNumbers(1, 3), (std::vector<std::int64_t>{2}));

  // Versions start again from the seed.
  EXPECT_EQ(store.Publish(ctx, 1, 2, payloadAt(1))->Version, 2);
  // Clearing a room never touched is no error.
  EXPECT_TRUE(store.ClearConfig(ctx, 8, 8));
}

TEST_F(HostConfigStoreTest, TemplateLibraries) {
  EXPECT_EQ(**store.LoadTemplates(ctx, 1, 2), domain::TemplateLibrary{});
  domain::TemplateLibrary library{std::vector<bj::value>{bj::object{{"name", "晚安"}}},
                                  std::vector<bj::value>{}};
  auto saved = store.SaveTemplates(ctx, 1, 2, library);
  ASSERT_TRUE(saved);
  // The first star takes the value out of the result, the second reads the library behind the
  // pointer.
  EXPECT_EQ(**saved, library);
  // Reads hand out the library the store holds, not copies of it.
  auto held = store.LoadTemplates(ctx, 1, 2);
  ASSERT_TRUE(held);
  // Compares addresses and not contents: load and save give the same object.
  EXPECT_EQ(held->get(), saved->get());
  // Hotel 2, room 1 is a different key from hotel 1, room 2.
  EXPECT_EQ(**store.LoadTemplates(ctx, 2, 1), domain::TemplateLibrary{});
  // A save replaces the library: one handed out before keeps what it held.
  ASSERT_TRUE(store.SaveTemplates(ctx, 1, 2, domain::TemplateLibrary{}));
  EXPECT_EQ(**store.LoadTemplates(ctx, 1, 2), domain::TemplateLibrary{});
  EXPECT_EQ(**held, library);
  ASSERT_TRUE(store.ClearConfig(ctx, 1, 2));
  // The pointer held by the reader keeps the library alive after it was replaced and the room
  // cleared.
  EXPECT_EQ(**held, library);
}

TEST_F(HostConfigStoreTest, PublishLocks) {
  struct Case {
    std::string name;
    std::string heldExpiry;  // the expiry of 张三's lock
    std::string contender;
    // Holding a live lock does not help its owner: asking again under the same name is refused as
    // well.
    bool turnedAway;
  } cases[] = {
      {"live lock, other owner", later(10), "李四", true},
      {"live lock, same owner", later(10), "张三", true},
      {"expired lock", later(-1), "李四", false},
      {"unreadable expiry", "tomorrow", "李四", false},
      {"empty expiry", "", "李四", false},
  };
  // Each case gets a room of its own, so a lock left by one case cannot affect the next.
  std::int64_t room = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++room;
    // Taking a free lock succeeds with whatever expiry is given, even a past or unreadable one.
    // The expiry is judged when the next caller asks.
    ASSERT_FALSE(*store.AcquirePublishLock(ctx, 1, room, "张三", c.heldExpiry));
    const std::string expiry = later(30);
    auto held = store.AcquirePublishLock(ctx, 1, room, c.contender, expiry);
    ASSERT_TRUE(held);
    if (c.turnedAway) {
      ASSERT_TRUE(*held);
      EXPECT_EQ((*held)->HotelID, 1);
      EXPECT_EQ((*held)->RoomTypeID, room);
      EXPECT_EQ((*held)->LockedBy, "张三");
      EXPECT_EQ((*held)->ExpiresAt, c.heldExpiry);
      // The time of locking is filled in by the store, since the caller does not pass one.
      EXPECT_TRUE(platform::parseRFC3339((*held)->LockedAt));
    } else {
      EXPECT_FALSE(*held);
      // The contender now holds it.
      auto now = store.AcquirePublishLock(ctx, 1, room, "王五", later(30));
      ASSERT_TRUE(now && *now);
      // A third name asks only to make the store tell who holds the lock and until when.
      EXPECT_EQ((*now)->LockedBy, c.contender);
      EXPECT_EQ((*now)->ExpiresAt, expiry);
    }
  }
}

TEST_F(HostConfigStoreTest, ReleaseOnlyByTheOwner) {
  ASSERT_FALSE(*store.AcquirePublishLock(ctx, 1, 2, "张三", later(30)));
  // Releasing a lock that belongs to someone else answers success but has no effect, so the result
  // alone does not tell whether the lock is free.
  ASSERT_TRUE(store.ReleasePublishLock(ctx, 1, 2, "李四"));
  auto held = store.AcquirePublishLock(ctx, 1, 2, "李四", later(30));
  ASSERT_TRUE(held && *held);
  EXPECT_EQ((*held)->LockedBy, "张三");

  ASSERT_TRUE(store.ReleasePublishLock(ctx, 1, 2, "张三"));
  // Once the owner has released it, the other caller gets the lock at once.
  EXPECT_FALSE(*store.AcquirePublishLock(ctx, 1, 2, "李四", later(30)));
  // Releasing where no lock is held is no error; another room's lock is its own.
  EXPECT_TRUE(store.ReleasePublishLock(ctx, 5, 5, "李四"));
  EXPECT_FALSE(*store.AcquirePublishLock(ctx, 1, 3, "张三", later(30)));
}

TEST_F(HostConfigStoreTest, CancelledContextChangesNothing) {
  // Version 2 and a held lock are set up first, so that a publish, rollback, clear or release that
  // ran in spite of the cancelled context would leave a trace.
  ASSERT_TRUE(store.Publish(ctx, 1, 2, payloadAt(1)));
  ASSERT_FALSE(*store.AcquirePublishLock(ctx, 1, 2, "张三", later(30)));
  platform::Context cancelled;
  cancelled.cancel();
  auto library = domain::TemplateLibrary{std::vector<bj::value>{}, std::nullopt};
  struct Case {
    std::string operation;
    // Keeps the call for the loop, so each operation runs under its own trace.
    std::function<platform::Status()> call;
  } cases[] = {
      {"hostconfig.load", [&] { return statusOf(store.LoadConfig(cancelled, 1, 2)); }},
      {"hostconfig.load", [&] { return statusOf(store.CurrentVersion(cancelled, 1, 2)); }},
      {"hostconfig.publish",
       [&] { return statusOf(store.Publish(cancelled, 1, 2, payloadAt(2))); }},
      {"hostconfig.versions", [&] { return statusOf(store.ListVersions(cancelled, 1, 2)); }},
      {"hostconfig.rollback", [&] { return statusOf(store.Rollback(cancelled, 1, 2, 2, "x")); }},
      {"hostconfig.clear", [&] { return store.ClearConfig(cancelled, 1, 2); }},
      {"hostconfig.loadTemplates", [&] { return statusOf(store.LoadTemplates(cancelled, 1, 2)); }},
      {"hostconfig.saveTemplates",
       [&] { return statusOf(store.SaveTemplates(cancelled, 1, 2, library)); }},
      {"hostconfig.acquireLock",
       [&] { return statusOf(store.AcquirePublishLock(cancelled, 1, 7, "x", later(30))); }},
      {"hostconfig.releaseLock", [&] { return store.ReleasePublishLock(cancelled, 1, 2, "张三"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    auto st = c.call();
    ASSERT_FALSE(st);
    // The message starts with the operation's name. CurrentVersion reports itself as a load, which
    // is why "hostconfig.load" appears twice.
    EXPECT_EQ(st.error().message(), c.operation + ": context canceled");
    EXPECT_TRUE(st.error().is(platform::ErrCanceled));
  }
  // Version 2 rules out several effects at once: a publish or rollback would have given a higher
  // number, a clear would have gone back to 1.
  EXPECT_EQ(store.LoadConfig(ctx, 1, 2)->Version, 2);
  EXPECT_EQ(versionNumbers(), (std::vector<std::int64_t>{2}));
  EXPECT_EQ(**store.LoadTemplates(ctx, 1, 2), domain::TemplateLibrary{});
  // The lock still names its first owner, so the cancelled release did nothing.
  EXPECT_EQ((*store.AcquirePublishLock(ctx, 1, 2, "李四", later(30)))->LockedBy, "张三");
  // Room 7 is free, so the cancelled attempt did not take its lock.
  EXPECT_FALSE(*store.AcquirePublishLock(ctx, 1, 7, "李四", later(30)));
}

// Many publishes of one room on the same base version: the store's own check lets exactly one
// through, and the history holds each version once.
TEST_F(HostConfigStoreTest, ConcurrentPublishesOfOneBaseVersion) {
  constexpr int kThreads = 12;
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    // Read once before the threads start, so that all of them publish on the same base. It is 1 in
    // the first round and goes up by one with each round.
    const std::int64_t base = store.LoadConfig(ctx, 1, 2)->Version;
    std::atomic<int> wins = 0;
    std::atomic<int> conflicts = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // The thread number goes into the device name, so the competing payloads differ.
        auto r = store.Publish(ctx, 1, 2, payloadAt(base, std::to_string(t)));
        // An error other than a version conflict counts in neither sum and makes the check for 11
        // conflicts fail.
        if (r)
          ++wins;
        else if (r.error().message().starts_with("VERSION_CONFLICT: client version "))
          ++conflicts;
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wins, 1);
    EXPECT_EQ(conflicts, kThreads - 1);
  }
  // Five rounds with one winner each lead from seed version 1 to version 6, and the losers have
  // left no entries.
  EXPECT_EQ(versionNumbers(), (std::vector<std::int64_t>{6, 5, 4, 3, 2}));
}

}  // namespace
