// The device- and configuration-template stores of the development store: the approval flow,
// seeds without a status, re-submission in place, identifiers and not-found texts. Every
// case runs against both stores.

#include <gtest/gtest.h>

#include "internal/repository/mock/config_template_repository.h"
#include "internal/repository/mock/device_template_repository.h"
#include "mock/temp_dir.h"

namespace {

using testutil::readFile;
using testutil::writeFile;

// Binds the shared cases to one store: the repository and record types, the file the store keeps
// below its directory, the start of its error texts and the prefix of its generated ids. The typed
// cases reach these through Kind or TypeParam, so ConfigKind has to offer the same member names.
struct DeviceKind {
  using Repo = mock::DeviceTemplateRepository;
  using Record = domain::DeviceTemplate;
  static constexpr const char* kFile = "device-templates.json";
  static constexpr const char* kScope = "device_template";
  static constexpr const char* kPrefix = "dt-";
};
struct ConfigKind {
  using Repo = mock::ConfigTemplateRepository;
  using Record = domain::ConfigTemplate;
  static constexpr const char* kFile = "config-templates.json";
  static constexpr const char* kScope = "config_template";
  static constexpr const char* kPrefix = "ct-";
};

// Fixture for both stores. A case writes its seed file first and then calls repo(), which builds
// the store over the same directory.
template <class Kind>
class TemplateStoreTest : public ::testing::Test {
 protected:
  using Record = typename Kind::Record;

  // The store is built on the first call and kept for the rest of the case. A seed file must
  // therefore be written before anything calls repo(), approved() or pending().
  typename Kind::Repo& repo() {
    if (!repo_) repo_ = std::make_unique<typename Kind::Repo>(dir.path());
    return *repo_;
  }
  static Record named(std::string id, std::string name) {
    Record r;
    r.ID = std::move(id);
    r.Name = std::move(name);
    return r;
  }
  // The id with number n in the form of this store: id(1) is "dt-1" for device templates and
  // "ct-1" for configuration templates.
  static std::string id(int n) { return Kind::kPrefix + std::to_string(n); }
  // Expects a successful result, as the list is dereferenced without a check. The order of the
  // store is kept, so comparisons with these ids also check the order.
  static std::vector<std::string> ids(const platform::Result<std::vector<Record>>& list) {
    std::vector<std::string> out;
    for (const auto& r : *list) out.push_back(r.ID);
    return out;
  }
  std::vector<std::string> approved() { return ids(repo().List(ctx)); }
  std::vector<std::string> pending() { return ids(repo().ListPending(ctx)); }

  testutil::TempDir dir;
  // Must stay below dir, whose path it takes: members are built in order of declaration and
  // destroyed in reverse, so this one goes before the directory does.
  testutil::WorkingDir cd{dir.path()};  // away from the seeds of the source tree
  platform::Context ctx;
  std::unique_ptr<typename Kind::Repo> repo_;
};

using Kinds = ::testing::Types<DeviceKind, ConfigKind>;
TYPED_TEST_SUITE(TemplateStoreTest, Kinds);

TYPED_TEST(TemplateStoreTest, SubmissionsArePendingWhateverTheySay) {
  // The submission claims to be approved and published already. The store has to override both
  // fields, or a sender could skip the approval.
  auto sent = this->named("", "模版");
  sent.Status = domain::kTemplateApproved;
  sent.Published = true;
  auto stored = this->repo().Create(this->ctx, sent);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->ID, this->id(1));
  EXPECT_EQ(stored->Status, "pending");
  EXPECT_FALSE(stored->Published);
  EXPECT_EQ(this->pending(), std::vector<std::string>{this->id(1)});
  EXPECT_TRUE(this->approved().empty());
}

TYPED_TEST(TemplateStoreTest, ApprovalTransitions) {
  // Neither seed has a status, which the first step below relies on.
  writeFile(this->dir / TypeParam::kFile, R"([{"id":"a","name":"甲"},{"id":"b","name":"乙"}])");
  using Ids = std::vector<std::string>;
  // The base class depends on the type parameter, so its members need "this->". The local
  // references keep the table of steps short.
  auto& repo = this->repo();
  auto& ctx = this->ctx;
  // Each step changes the store and then states both complete lists in stored order. The steps
  // build on one another, so moving or removing one changes what the later ones must expect. A
  // rejected template is in neither list: after "b" is rejected the lists are {"a"} and {}, and
  // approving it puts it back behind "a".
  struct Step {
    const char* what;
    std::function<bool()> run;
    Ids approved;
    Ids pending;
  } steps[] = {
      {"seeds without status count as approved", [] { return true; }, {"a", "b"}, {}},
      {"re-submitting an approved template moves it to pending",
       [&] { return repo.Create(ctx, this->named("a", "甲2")).has_value(); },
       {"b"},
       {"a"}},
      {"approve", [&] { return repo.Approve(ctx, "a").has_value(); }, {"a", "b"}, {}},
      {"approving again", [&] { return repo.Approve(ctx, "a").has_value(); }, {"a", "b"}, {}},
      {"reject an approved one", [&] { return repo.Reject(ctx, "b").has_value(); }, {"a"}, {}},
      {"reject again", [&] { return repo.Reject(ctx, "b").has_value(); }, {"a"}, {}},
      {"a rejected one can still be approved",
       [&] { return repo.Approve(ctx, "b").has_value(); },
       {"a", "b"},
       {}},
      {"a new submission with an unknown id keeps it",
       [&] { return repo.Create(ctx, this->named("z", "丙")).has_value(); },
       {"a", "b"},
       {"z"}},
      {"reject a pending one", [&] { return repo.Reject(ctx, "z").has_value(); }, {"a", "b"}, {}},
      {"delete a rejected one", [&] { return repo.Delete(ctx, "z").has_value(); }, {"a", "b"}, {}},
      {"delete an approved one", [&] { return repo.Delete(ctx, "a").has_value(); }, {"b"}, {}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    // A failed step ends the case here, because the later ones start from the state it should have
    // left.
    ASSERT_TRUE(s.run());
    EXPECT_EQ(this->approved(), s.approved);
    EXPECT_EQ(this->pending(), s.pending);
  }
}

// Status and Published move together: "approved" with true, "rejected" with false. The answer
// holds the whole template, so the name is checked too.
TYPED_TEST(TemplateStoreTest, ApproveAndRejectAnswerTheChangedTemplate) {
  ASSERT_TRUE(this->repo().Create(this->ctx, this->named("", "模版")));
  auto approved = this->repo().Approve(this->ctx, this->id(1));
  ASSERT_TRUE(approved);
  EXPECT_EQ(approved->Status, "approved");
  EXPECT_TRUE(approved->Published);
  EXPECT_EQ(approved->Name, "模版");
  auto rejected = this->repo().Reject(this->ctx, this->id(1));
  ASSERT_TRUE(rejected);
  EXPECT_EQ(rejected->Status, "rejected");
  EXPECT_FALSE(rejected->Published);
}

TYPED_TEST(TemplateStoreTest, ResubmissionReplacesInPlace) {
  writeFile(this->dir / TypeParam::kFile,
            R"([{"id":"a","name":"甲"},{"id":"b","name":"乙"},{"id":"c","name":"丙"}])");
  // "b" is the middle one of three, so a store that removed it and appended the new version would
  // show up as a changed order.
  auto stored = this->repo().Create(this->ctx, this->named("b", "新乙"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Name, "新乙");
  // The file keeps the order; the others took the approved state on loading.
  std::vector<typename TypeParam::Record> onDisk;
  ASSERT_TRUE(platform::json::decodeBody(readFile(this->dir / TypeParam::kFile), onDisk));
  ASSERT_EQ(onDisk.size(), 3u);
  EXPECT_EQ(onDisk[1].ID, "b");
  EXPECT_EQ(onDisk[1].Name, "新乙");
  EXPECT_EQ(onDisk[1].Status, "pending");
  EXPECT_EQ(onDisk[0].Status, "approved");
  EXPECT_TRUE(onDisk[2].Published);
}

TYPED_TEST(TemplateStoreTest, TheCounterRisesOnlyForGeneratedIdsAndSkipsHeldOnes) {
  writeFile(this->dir / TypeParam::kFile,
            std::string(R"([{"id":"x"},{"id":")") + this->id(3) + R"("}])");
  auto& repo = this->repo();
  EXPECT_EQ(repo.Create(this->ctx, this->named("given", ""))->ID, "given");
  // Number 3 is held by a seed, so the first generated id is 4, although 1 and 2 are free.
  EXPECT_EQ(repo.Create(this->ctx, this->named("", ""))->ID, this->id(4));
  EXPECT_EQ(repo.Create(this->ctx, this->named("", ""))->ID, this->id(5));
  // Deleting the newest id does not give its number back: the next one is 6, not 5 again.
  ASSERT_TRUE(repo.Delete(this->ctx, this->id(5)));
  EXPECT_EQ(repo.Create(this->ctx, this->named("", ""))->ID, this->id(6));
}

TYPED_TEST(TemplateStoreTest, UnknownIdsAndCancelledRequests) {
  auto& repo = this->repo();
  platform::Context cancelled;
  // A context of its own, so that the first three cases below still get as far as looking up the
  // id.
  cancelled.cancel();
  // A success gives an empty text, which matches none of the wanted messages, so a call that
  // wrongly succeeds fails the comparison.
  auto errorOf = [](const auto& r) { return r ? std::string() : r.error().message(); };
  const std::string scope = TypeParam::kScope;
  // The calls run while the table is being filled. "q" is unknown in the cancelled calls as well,
  // yet they answer "context canceled": the cancellation is noticed before the id is looked up.
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {errorOf(repo.Approve(this->ctx, "q")), scope + ": not found: q"},
      {errorOf(repo.Reject(this->ctx, "q")), scope + ": not found: q"},
      {errorOf(repo.Delete(this->ctx, "q")), scope + ": not found: q"},
      {errorOf(repo.List(cancelled)), scope + ".list: context canceled"},
      {errorOf(repo.ListPending(cancelled)), scope + ".list_pending: context canceled"},
      {errorOf(repo.Create(cancelled, {})), scope + ".create: context canceled"},
      {errorOf(repo.Approve(cancelled, "q")), scope + ".approve: context canceled"},
      {errorOf(repo.Reject(cancelled, "q")), scope + ".reject: context canceled"},
      {errorOf(repo.Delete(cancelled, "q")), scope + ".delete: context canceled"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  // None of the refused calls may have written the store's file.
  EXPECT_FALSE(std::filesystem::exists(this->dir / TypeParam::kFile));
}

class DeviceTemplateStoreTest : public TemplateStoreTest<DeviceKind> {};

TEST_F(DeviceTemplateStoreTest, AnEmptyDeviceIdBecomesUnknown) {
  EXPECT_EQ(repo().Create(ctx, {})->DeviceID, "unknown");
  domain::DeviceTemplate given;
  given.DeviceID = "dev-1";
  EXPECT_EQ(repo().Create(ctx, given)->DeviceID, "dev-1");
}

class ConfigTemplateStoreTest : public TemplateStoreTest<ConfigKind> {};

TEST_F(ConfigTemplateStoreTest, ConfigurationsOfAnyJsonTypeAreStoredAsSent) {
  for (const char* config : {R"({"b":1,"a":[1,2]})", "[1,2]", "\"text\"", "7"}) {
    SCOPED_TRACE(config);
    domain::ConfigTemplate tpl;
    // The template is decoded from a JSON body, so the configuration arrives as a raw JSON value
    // of whatever type the text has.
    ASSERT_TRUE(platform::json::decodeBody(std::string(R"({"config":)") + config + "}", tpl));
    auto stored = repo().Create(ctx, tpl);
    ASSERT_TRUE(stored);
    // Compared as text: {"b":1,"a":[1,2]} must keep "b" before "a".
    EXPECT_EQ(stored->Config.text(), config);
    auto onDisk = readFile(dir / "config-templates.json");
    // The value must stand in the file as JSON itself, not as a quoted string. The closing brace
    // in the searched text also expects "config" to be the last key of the record.
    EXPECT_NE(onDisk.find(std::string(R"("config":)") + config + "}"), std::string::npos);
  }
}

}  // namespace
