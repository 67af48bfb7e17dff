// Compile and publish of HostConfigService over the development stores, and with stand-ins for
// the failures and interleavings those stores do not produce on their own.

#include "internal/service/host_config_service.h"

#include <gtest/gtest.h>
#include <memory>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "internal/platform/clock.h"
#include "internal/platform/crypto.h"
#include "internal/repository/mock/host_config_repository.h"
#include "internal/repository/mock/model_repository.h"
#include "mock/temp_dir.h"
#include "service/room_fixtures.h"

namespace {

using testutil::TempDir;
using testutil::writeFile;

// A negative argument gives a moment already past: later(-1) is how a test plants a lock that has
// run out.
std::string later(int seconds) {
  return platform::formatRFC3339(platform::Time::now().add(std::chrono::seconds(seconds)));
}

// The configuration version written into an image's config-info block (bytes 144 to 146 of
// the block, after the 10-byte frame header).
std::int64_t imageVersion(const std::string& image) {
  // Going through unsigned char keeps a byte of 0x80 or more from turning negative and, once
  // widened, setting every higher bit of the result.
  auto b = [&](std::size_t i) {
    return static_cast<std::int64_t>(static_cast<unsigned char>(image[i]));
  };
  // The offsets are 10 + 144 to 10 + 146, least significant byte first: bytes 1, 2, 0 give 1 + 2 *
  // 256 = 513. The image must hold at least 157 bytes, as nothing here checks its length.
  return b(154) | b(155) << 8 | b(156) << 16;
}

// The development store, with each call recorded and chosen calls failing.
class RecordingStore : public repository::HostConfigRepository {
 public:
  explicit RecordingStore(const std::string& dataDir) : inner(dataDir) {}

  // Public so that a test can take or probe a lock without the call showing up in the recorded
  // vectors.
  mock::HostConfigRepository inner;
  // Guards the recording vectors, since publishes run on several threads. The injected errors and
  // the hook are read without it, so set them while no publish is running.
  std::mutex mu;
  std::vector<std::string> acquiredBy, acquiredUntil, releasedBy;
  std::vector<bool> releasedLive;  // whether each release ran on a live context
  std::vector<repository::PublishInput> published;
  // Each one, while set, is returned in place of the development store's answer. loadError covers
  // both LoadConfig and CurrentVersion, so a publish fails on its version read whichever of the
  // two it uses.
  std::optional<platform::Error> acquireError, loadError, publishError;
  // Runs inside Publish on the context the service passed down, after the input is recorded and
  // before the store is touched, which lets a test act at exactly that point.
  std::function<void(const platform::Context&)> beforePublish;

  platform::Result<domain::ConfigData> LoadConfig(const platform::Context& ctx, std::int64_t h,
                                                  std::int64_t r) override {
    if (loadError) return std::unexpected(*loadError);
    return inner.LoadConfig(ctx, h, r);
  }
  platform::Result<std::int64_t> CurrentVersion(const platform::Context& ctx, std::int64_t h,
                                                std::int64_t r) override {
    if (loadError) return std::unexpected(*loadError);
    return inner.CurrentVersion(ctx, h, r);
  }
  platform::Result<domain::ConfigData> Publish(const platform::Context& ctx, std::int64_t h,
                                               std::int64_t r,
                                               repository::PublishInput in) override {
    {
      std::lock_guard lock(mu);
      // Recorded as a copy before the hook and the injected error, so the vector counts attempts
      // that reached the store, not successes. The lock ends with this block, leaving the hook and
      // the real publish to run without it.
      published.push_back(in);
    }
    if (beforePublish) beforePublish(ctx);
    if (publishError) return std::unexpected(*publishError);
    return inner.Publish(ctx, h, r, std::move(in));
  }
  platform::Result<std::vector<domain::ConfigVersion>> ListVersions(const platform::Context& ctx,
                                                                    std::int64_t h,
                                                                    std::int64_t r) override {
    return inner.ListVersions(ctx, h, r);
  }
  platform::Result<domain::ConfigData> Rollback(const platform::Context& ctx, std::int64_t h,
                                                std::int64_t r, std::int64_t n,
                                                const std::string& author) override {
    return inner.Rollback(ctx, h, r, n, author);
  }
  platform::Status ClearConfig(const platform::Context& ctx, std::int64_t h,
                               std::int64_t r) override {
    return inner.ClearConfig(ctx, h, r);
  }
  platform::Result<std::shared_ptr<const domain::TemplateLibrary>> LoadTemplates(
      const platform::Context& ctx, std::int64_t h, std::int64_t r) override {
    return inner.LoadTemplates(ctx, h, r);
  }
  platform::Result<std::shared_ptr<const domain::TemplateLibrary>> SaveTemplates(
      const platform::Context& ctx, std::int64_t h, std::int64_t r,
      domain::TemplateLibrary library) override {
    return inner.SaveTemplates(ctx, h, r, std::move(library));
  }
  platform::Result<std::optional<domain::PublishLock>> AcquirePublishLock(
      const platform::Context& ctx, std::int64_t h, std::int64_t r, const std::string& owner,
      const std::string& expiresAt) override {
    {
      std::lock_guard lock(mu);
      // Every attempt is noted, including one that then fails or finds the lock held by somebody
      // else.
      acquiredBy.push_back(owner);
      acquiredUntil.push_back(expiresAt);
    }
    if (acquireError) return std::unexpected(*acquireError);
    return inner.AcquirePublishLock(ctx, h, r, owner, expiresAt);
  }
  platform::Status ReleasePublishLock(const platform::Context& ctx, std::int64_t h, std::int64_t r,
                                      const std::string& owner) override {
    {
      std::lock_guard lock(mu);
      releasedBy.push_back(owner);
      // Sampled at the moment of release: true means the context handed to the release had not
      // been cancelled by then.
      releasedLive.push_back(!ctx.err());
    }
    return inner.ReleasePublishLock(ctx, h, r, owner);
  }
};

// The development model store, whose condition-model lookup (the publish's read of the
// catalogue) can be held until the test lets it go.
class GatedModels : public mock::ModelRepository {
 public:
  using mock::ModelRepository::ModelRepository;

  // Close the gate before starting the publish that should stop at it; a lookup that has already
  // passed is not called back.
  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  void open() {
    {
      // Changing the flag under the mutex means a lookup that has just seen the gate closed cannot
      // go to sleep after the notification and miss it.
      std::lock_guard lock(mu_);
      closed_ = false;
    }
    cv_.notify_all();
  }
  // Returns once some lookup is inside FindConditionModel. This is dependable only while the gate
  // is closed: with it open, the count can rise and fall again before this thread looks.
  void waitForListing() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return waiting_ > 0; });
  }
  platform::Result<std::optional<domain::DeviceModel>> FindConditionModel(
      const platform::Context& ctx, const std::string& name) override {
    {
      std::unique_lock lock(mu_);
      ++waiting_;
      // Announces the arrival before blocking, otherwise waitForListing would sleep on. Both kinds
      // of waiter share one condition variable, hence notify_all here and in open. The wait below
      // gives up the mutex, so open and waitForListing can take it meanwhile.
      cv_.notify_all();
      cv_.wait(lock, [&] { return !closed_; });
      --waiting_;
    }
    return mock::ModelRepository::FindConditionModel(ctx, name);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
  int waiting_ = 0;
};

// The slash, the colon and the spaces around the room type are there for the configuration name,
// which is expected to come out with "A_B_C" and "大床房".
domain::CompileContext hotelContext() {
  domain::CompileContext context;
  context.Author = "张三";
  context.HotelName = "A/B:C";
  context.HotelCode = 1001;
  context.RoomTypeName = " 大床房 ";
  return context;
}

// Each test gets its own directory, stores and service, starting at version 1, so a first publish
// based on 1 produces version 2. The tests work on hotel 1 and, unless they say otherwise, room
// type 2.
class HostConfigServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seedVersion(1);
    writeFile(dir / "models.json", testrooms::kModels);
  }
  // Overwrites the whole file, so a test can call it again to move the server's version before it
  // publishes.
  void seedVersion(std::int64_t v) {
    writeFile(dir / "config.json", R"({"version":)" + std::to_string(v) + "}");
  }

  // The newest version comes first, which is why tests take front() as the snapshot of the latest
  // publish. A store failure makes value() throw and so fails the test.
  std::vector<domain::ConfigVersion> versions(std::int64_t room = 2) {
    return store->ListVersions(ctx, 1, room).value();
  }
  std::vector<std::int64_t> versionNumbers(std::int64_t room = 2) {
    std::vector<std::int64_t> out;
    for (const auto& v : versions(room)) out.push_back(v.VersionNo);
    return out;
  }
  // Who holds the room's lock now ("" when nobody), asked the way a publish asks.
  std::string lockHolder(std::int64_t room = 2) {
    // An empty optional means the probe got the lock; a filled one describes the present holder.
    // After getting it the probe must give it back, or its own 30-second lock would turn away the
    // next publish. Going through inner keeps both calls out of the records.
    auto held = store->inner.AcquirePublishLock(ctx, 1, room, "probe", later(30));
    if (!*held) {
      (void)store->inner.ReleasePublishLock(ctx, 1, room, "probe");
      return "";
    }
    return (*held)->LockedBy;
  }

  // Declaration order matters: the two stores are built from this directory's path and the service
  // from the stores. Destruction runs the other way, so the directory outlives what uses it.
  TempDir dir;
  std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>(dir.path());
  std::shared_ptr<GatedModels> models = std::make_shared<GatedModels>(dir.path());
  service::HostConfigService service{store, models};
  platform::Context ctx;
};

// With no compile context the publish still takes the lock, checks the version and stores the
// configuration, but image, digest and configuration name stay empty.
TEST_F(HostConfigServiceTest, PublishWithoutContextCompilesNothing) {
  auto result = service.Publish(ctx, 1, 2, testrooms::sceneRoom(1, "", ""), std::nullopt, "", "");
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->BinMD5, "");
  ASSERT_TRUE(result->ConfigData);
  EXPECT_EQ(result->ConfigData->Version, 2);
  EXPECT_EQ(result->ConfigData->HotelID, 1);
  EXPECT_EQ(result->ConfigData->Devices, testrooms::sceneRoom(1, "", "").Devices);

  // BaseVersion is the version the client edited, 1, while the result above already carries the
  // new one, 2.
  ASSERT_EQ(store->published.size(), 1u);
  EXPECT_EQ(store->published[0].BaseVersion, 1);
  EXPECT_EQ(store->published[0].Image, "");
  EXPECT_EQ(store->published[0].ConfigName, "");
  auto snapshot = versions().front();
  EXPECT_EQ(snapshot.BinMD5, "");
  EXPECT_EQ(snapshot.ConfigName, "");
  // The empty author passed above is stored as "admin", the same name the lock is taken under.
  EXPECT_EQ(snapshot.Author, "admin");

  // Without author the lock is taken and released as admin, for 30 seconds.
  EXPECT_EQ(store->acquiredBy, (std::vector<std::string>{"admin"}));
  EXPECT_EQ(store->releasedBy, (std::vector<std::string>{"admin"}));
  auto expiry = platform::parseRFC3339(store->acquiredUntil[0]);
  ASSERT_TRUE(expiry);
  // Time spent since the lock was taken can only shrink this remainder, so 30 seconds is a firm
  // upper bound, and the lower bound of 20 leaves ten seconds for a slow run.
  auto left = std::chrono::nanoseconds(expiry->unixNanos() - platform::Time::now().unixNanos());
  EXPECT_GT(left, std::chrono::seconds(20));
  EXPECT_LE(left, std::chrono::seconds(30));
  EXPECT_EQ(lockHolder(), "");
}

// Follows one publish from version 7 to 8 and checks that the input to the store, the returned
// result and the history entry agree on digest, name and version.
TEST_F(HostConfigServiceTest, PublishWithContextStoresTheImageNameAndMd5) {
  seedVersion(7);
  auto result = service.Publish(ctx, 1, 2, testrooms::sceneRoom(7, "标准客房条件", "睡眠模式"),
                                hotelContext(), "夜间场景", "张三");
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->ConfigData->Version, 8);

  ASSERT_EQ(store->published.size(), 1u);
  // The reference stays valid because nothing publishes again in this test; another push_back
  // could move the vector's elements.
  const auto& in = store->published[0];
  ASSERT_FALSE(in.Image.empty());
  EXPECT_EQ(in.Image.size() % 4, 0u);
  EXPECT_EQ(imageVersion(in.Image), 7);  // the version the edit was based on
  // The digest covers the entire image as stored, so any later change to the image bytes needs a
  // new digest.
  EXPECT_EQ(in.BinMD5, platform::crypto::md5Hex(in.Image));
  EXPECT_EQ(result->BinMD5, in.BinMD5);
  // The name starts with the new version 8, unlike the image, which carries 7. Then come the hotel
  // code, the hotel name with "/" and ":" turned into "_", and the room type without its outer
  // spaces.
  const std::string prefix = "8_Config-1001-A_B_C-大床房-";
  ASSERT_TRUE(in.ConfigName.starts_with(prefix)) << in.ConfigName;
  EXPECT_EQ(in.ConfigName.size(), prefix.size() + 12);
  // Together with the size check this says that exactly twelve digits follow the prefix: the
  // search starts after the prefix and finds nothing but digits.
  EXPECT_EQ(in.ConfigName.find_first_not_of("0123456789", prefix.size()), std::string::npos);

  auto snapshot = versions().front();
  EXPECT_EQ(snapshot.VersionNo, 8);
  EXPECT_EQ(snapshot.BinMD5, in.BinMD5);
  EXPECT_EQ(snapshot.ConfigName, in.ConfigName);
  EXPECT_EQ(snapshot.Author, "张三");
  EXPECT_EQ(snapshot.Remark, "夜间场景");
  EXPECT_EQ(store->releasedBy, (std::vector<std::string>{"张三"}));
}

// The value of a compile log field of the device-action frame.
std::string actionField(const domain::CompileResult& result, const std::string& name) {
  for (const auto& entry : *result.Logs)
    if (entry.BlockType == "deviceAction")
      for (const auto& f : *entry.Fields)
        if (f.Name == name) return f.Value;
  return "<none>";
}

// The code for a scene's execution mode is looked up in the condition model the room names. A mode
// the model lacks, an empty model name and an unknown model all end in code 0 with a note in the
// log.
TEST_F(HostConfigServiceTest, CompileTakesExecModesFromTheConditionModel) {
  struct Case {
    std::string name;
    std::string conditionModel;
    std::string execMode;
    std::string code;
  } cases[] = {
      {"registered mode", "标准客房条件", "睡眠模式", "1"},
      {"mode the model lacks", "标准客房条件", "派对模式", "0（未在条件模型登记）"},
      {"no condition model", "", "睡眠模式", "0（未在条件模型登记）"},
      {"unknown condition model", "豪华条件", "睡眠模式", "0（未在条件模型登记）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto context = hotelContext();
    // 99 and 5 differ from every expected code, so a table taken from the caller's context would
    // show up at once as a wrong value.
    context.ExecModeCodes = domain::ExecModeTable{{"睡眠模式", 99}, {"派对模式", 5}};  // ignored
    const auto config = testrooms::configOf(testrooms::sceneRoom(3, c.conditionModel, c.execMode));
    auto result = compile::MakeResult(
        service.Compile(ctx, std::make_shared<const domain::ConfigData>(config), context));
    EXPECT_EQ(actionField(result, "执行方式码"), c.code);
    EXPECT_EQ(result.DatMD5.size(), 32u);
    // Holds for the three code 0 cases as well: an unregistered mode is noted in the log and does
    // not count as a compile error.
    EXPECT_FALSE(result.Errors);
  }
}

// The client's version is compared with the server's while the lock is held, so the refusal has to
// release the lock on its way out.
TEST_F(HostConfigServiceTest, VersionConflictReleasesTheLock) {
  seedVersion(4);
  auto stale =
      service.Publish(ctx, 1, 2, testrooms::sceneRoom(3, "", ""), hotelContext(), "", "张三");
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().message(), "VERSION_CONFLICT: client version 3 != server version 4");
  // The refusal comes before the store's Publish is reached, so there is nothing to undo.
  EXPECT_TRUE(store->published.empty());
  EXPECT_EQ(store->releasedBy, (std::vector<std::string>{"张三"}));
  // An immediate retry is not turned away by the lock.
  auto retry =
      service.Publish(ctx, 1, 2, testrooms::sceneRoom(4, "", ""), std::nullopt, "", "张三");
  ASSERT_TRUE(retry) << retry.error().message();
  EXPECT_EQ(retry->ConfigData->Version, 5);
}

TEST_F(HostConfigServiceTest, HeldLockTurnsAwayEveryone) {
  // An empty optional means the lock was obtained, hence ASSERT_FALSE on the value. Taking it
  // through inner keeps releasedBy empty for the check below.
  ASSERT_FALSE(*store->inner.AcquirePublishLock(ctx, 1, 2, "张三", later(10)));
  // The holder's own name is in the list on purpose: the lock is not re-entrant, so a second
  // publish by the same author is refused too. The empty author stands for the default one.
  for (std::string author : {"李四", "张三", ""}) {
    SCOPED_TRACE(author);
    auto r =
        service.Publish(ctx, 1, 2, testrooms::sceneRoom(1, "", ""), hotelContext(), "", author);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "PUBLISH_LOCKED: 张三");
  }
  EXPECT_TRUE(store->releasedBy.empty());  // nothing released: the lock is not theirs
  EXPECT_TRUE(store->published.empty());
  // The holder is still named, so none of the three refused attempts disturbed a lock that was not
  // its own.
  EXPECT_EQ(lockHolder(), "张三");
  EXPECT_EQ(versionNumbers(), (std::vector<std::int64_t>{}));
}

TEST_F(HostConfigServiceTest, ExpiredLockIsTakenOver) {
  // The lock ran out a second ago. Its record still exists, but a publish by somebody else may
  // replace it and then releases it as its own.
  ASSERT_FALSE(*store->inner.AcquirePublishLock(ctx, 1, 2, "张三", later(-1)));
  auto r = service.Publish(ctx, 1, 2, testrooms::sceneRoom(1, "", ""), std::nullopt, "", "李四");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(lockHolder(), "");
}

// Compiling comes before storing, so a configuration that cannot be turned into an image leaves
// version, history and lock as they were.
TEST_F(HostConfigServiceTest, RefusedImageStoresNothing) {
  auto r = service.Publish(ctx, 1, 2, testrooms::oversizedRoom(1), hotelContext(), "", "张三");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("PUBLISH_VALIDATION: 设备「大」的设备存在块长度为"))
      << r.error().message();
  EXPECT_TRUE(store->published.empty());
  EXPECT_EQ(store->LoadConfig(ctx, 1, 2)->Version, 1);
  EXPECT_EQ(versionNumbers(), (std::vector<std::int64_t>{}));
  // The second publish depends on this: with the lock still held, even the same author would be
  // turned away.
  EXPECT_EQ(lockHolder(), "");

  // Without a context nothing is compiled, so nothing is refused.
  EXPECT_TRUE(service.Publish(ctx, 1, 2, testrooms::oversizedRoom(1), std::nullopt, "", "张三"));
}

// Fails the store at each of three stages in turn. Only a failure to take the lock leaves nothing
// to release; the two later ones must give the lock back.
TEST_F(HostConfigServiceTest, StoreFailures) {
  struct Case {
    std::string name;
    // Points at the store's own switch, so the loop can turn on one failure for a single publish
    // and turn it off again before checking.
    std::optional<platform::Error>* failing;
    std::string want;
    bool released;
  } cases[] = {
      {"lock", &store->acquireError, "publish: acquire lock: store down", false},
      {"load", &store->loadError, "publish: query server version: store down", true},
      {"publish", &store->publishError, "store down", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The store is shared by all cases, so releases from the previous one would otherwise be
    // counted here.
    store->releasedBy.clear();
    *c.failing = platform::Error("store down");
    auto r =
        service.Publish(ctx, 1, 2, testrooms::sceneRoom(1, "", ""), hotelContext(), "", "张三");
    *c.failing = std::nullopt;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.want);
    EXPECT_EQ(store->releasedBy.size(), c.released ? 1u : 0u);
    EXPECT_EQ(lockHolder(), "");
    // No case stores anything, which is also why each one can publish on base version 1 again.
    EXPECT_EQ(versionNumbers(), (std::vector<std::int64_t>{}));
  }
}

TEST_F(HostConfigServiceTest, CancelledRequestStillReleasesTheLock) {
  platform::Context request;
  // Cancels when the lock is already held and the write has not begun, so the store's own publish
  // is what reports the cancellation.
  store->beforePublish = [](const platform::Context& c) { c.cancel(); };
  auto r =
      service.Publish(request, 1, 2, testrooms::sceneRoom(1, "", ""), std::nullopt, "", "张三");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "hostconfig.publish: context canceled");
  // The context that reached Publish is cancelled by now, so a live one here shows that the
  // release did not run on it.
  EXPECT_EQ(store->releasedLive, (std::vector<bool>{true}));
  EXPECT_EQ(lockHolder(), "");
}

// While one publish of a room type compiles under its lock, the same room type is turned away
// and another room type publishes at once.
TEST_F(HostConfigServiceTest, PublishInProgressHoldsUpOnlyItsOwnRoomType) {
  // Must come before the thread starts, or the publish could run through the lookup without
  // stopping.
  models->close();
  // Written by the slow thread and read only after join, which is what makes access without a
  // mutex correct.
  std::optional<platform::Result<domain::PublishResult>> first;
  std::thread slow([&] {
    // This publish needs both a context and a condition model, because compiling is what leads to
    // the gated lookup. The two publishes below pass no context, compile nothing and so never meet
    // the gate.
    first = service.Publish(ctx, 1, 2, testrooms::sceneRoom(1, "标准客房条件", "正常模式"),
                            hotelContext(), "", "张三");
  });
  // From here on the slow publish is known to hold its lock, since it takes the lock before it
  // compiles. Without this wait the next publish might get there first.
  models->waitForListing();

  auto same = service.Publish(ctx, 1, 2, testrooms::sceneRoom(1, "", ""), std::nullopt, "", "李四");
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error().message(), "PUBLISH_LOCKED: 张三");
  auto other =
      service.Publish(ctx, 1, 3, testrooms::sceneRoom(1, "", ""), std::nullopt, "", "李四");
  ASSERT_TRUE(other) << other.error().message();
  EXPECT_EQ(other->ConfigData->Version, 2);

  // The gate has to open before the join, or the slow thread would never finish.
  models->open();
  slow.join();
  ASSERT_TRUE(first && *first) << (*first).error().message();
  EXPECT_EQ((*first)->ConfigData->Version, 2);
  EXPECT_EQ(lockHolder(), "");
}

// Many engineers publish one room type at once, round after round, each on the version they
// loaded: one wins per round, every other gets the lock or the version conflict, and the
// history has every version once.
TEST_F(HostConfigServiceTest, ConcurrentPublishesOfOneRoomType) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 6;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    // Read once before the threads start, so that all eight compete from the same base version.
    const std::int64_t base = store->LoadConfig(ctx, 1, 2)->Version;
    std::atomic<int> wins = 0, locked = 0, conflicts = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // Only three names for eight threads: threads 0, 3 and 6 share one, so publishes under the
        // same author also collide. t is captured by value because the loop goes on changing it.
        auto r = service.Publish(ctx, 1, 2, testrooms::sceneRoom(base, "标准客房条件", "正常模式"),
                                 hotelContext(), "", "工程师" + std::to_string(t % 3));
        if (r)
          ++wins;
        else if (r.error().message().starts_with("PUBLISH_LOCKED: 工程师"))
          ++locked;
        else if (r.error().message().starts_with("VERSION_CONFLICT: client version"))
          ++conflicts;
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wins, 1);
    // An outcome with any other message is counted nowhere, so the sum would fall short of 7 and
    // fail here.
    EXPECT_EQ(locked + conflicts, kThreads - 1);
    EXPECT_EQ(lockHolder(), "");
  }
  // Six rounds with one winner each lead from version 1 to 7, listed newest first; a lost or
  // doubled version would break the sequence.
  EXPECT_EQ(versionNumbers(), (std::vector<std::int64_t>{7, 6, 5, 4, 3, 2}));
}

}  // namespace
