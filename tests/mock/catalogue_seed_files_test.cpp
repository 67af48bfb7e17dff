// The catalogue seed files under pkg/mocks, read the way a fresh development server reads
// them (tests run from the source tree).

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "internal/domain/alias_term.h"
#include "internal/domain/block_type.h"
#include "internal/domain/config_template.h"
#include "internal/domain/device_model.h"
#include "internal/domain/device_template.h"
#include "internal/domain/firmware.h"
#include "internal/domain/loop_group.h"
#include "internal/platform/clock.h"
#include "internal/repository/mock/data_files.h"

namespace {

// Reads one seed list. Failures are recorded with EXPECT, which does not stop the test, so a
// caller goes on with whatever was decoded, possibly an empty list.
template <class T>
std::vector<T> seed(const char* name) {
  std::vector<T> value;
  // An absolute path, so that the cache holds nothing under the relative seed path that
  // other tests resolve.
  auto path = std::filesystem::absolute(std::string("pkg/mocks/") + name).string();
  auto st = mock::readJSON(path, value);
  EXPECT_TRUE(st) << name << ": " << (st ? "" : st.error().message());
  EXPECT_FALSE(value.empty()) << name;
  return value;
}

// Collects the field that `id` points to into a set, where equal ids collapse: three records of
// which two share an id give 2 against 3 and fail. The set is returned so that callers can check
// references from other lists against it.
template <class T, class Id>
std::set<std::string> uniqueIds(const std::vector<T>& records, Id T::*id) {
  std::set<std::string> ids;
  for (const auto& r : records) ids.insert(r.*id);
  EXPECT_EQ(ids.size(), records.size());
  return ids;
}

TEST(CatalogueSeeds, AliasTermsBelongToSeededGroups) {
  auto groups = seed<domain::LoopGroup>("system-groups.json");
  auto aliases = seed<domain::AliasTerm>("aliases.json");
  auto groupIds = uniqueIds(groups, &domain::LoopGroup::ID);
  // Called for its duplicate check; the returned set is not needed here.
  uniqueIds(aliases, &domain::AliasTerm::ID);
  for (const auto& a : aliases) {
    SCOPED_TRACE(a.ID);
    // A term may stand outside a group, but a group id that is given must exist in
    // system-groups.json.
    EXPECT_TRUE(a.GroupID.empty() || groupIds.contains(a.GroupID));
    EXPECT_TRUE(a.TypeRange.has_value());
    EXPECT_FALSE(a.Status.empty());
  }
  for (const auto& g : groups) EXPECT_FALSE(g.LoopType.empty()) << g.ID;
}

TEST(CatalogueSeeds, BlockTypesHaveDistinctCodes) {
  auto types = seed<domain::BlockType>("block-types.json");
  uniqueIds(types, &domain::BlockType::ID);
  // The same collapse as in uniqueIds, done by hand because the code is a number and not a string.
  std::set<std::int64_t> codes;
  for (const auto& t : types) codes.insert(t.Code);
  EXPECT_EQ(codes.size(), types.size());
}

// Seeds without a status count as approved; both lists have something to show.
template <class T>
void expectApprovedAndPending(const std::vector<T>& templates) {
  int approved = 0, pending = 0;
  for (const auto& t : templates) {
    // Each comparison adds 0 or 1. A record with some other status counts in neither sum, so it
    // does not fail the test by itself.
    approved += t.Status.empty() || t.Status == "approved";
    pending += t.Status == "pending";
  }
  EXPECT_GT(approved, 0);
  EXPECT_GT(pending, 0);
}

TEST(CatalogueSeeds, TemplatesOfferApprovedAndPendingEntries) {
  auto models = seed<domain::DeviceModel>("models.json");
  auto modelIds = uniqueIds(models, &domain::DeviceModel::ModelID);
  auto devices = seed<domain::DeviceTemplate>("device-templates.json");
  uniqueIds(devices, &domain::DeviceTemplate::ID);
  // A device template must refer to a model from models.json, which is why the models are read
  // first.
  for (const auto& d : devices) EXPECT_TRUE(modelIds.contains(d.ModelID)) << d.ID;
  expectApprovedAndPending(devices);
  auto configs = seed<domain::ConfigTemplate>("config-templates.json");
  uniqueIds(configs, &domain::ConfigTemplate::ID);
  for (const auto& c : configs) EXPECT_TRUE(c.Config.isObject()) << c.ID;
  expectApprovedAndPending(configs);
}

TEST(CatalogueSeeds, FirmwareRecordsAreComplete) {
  auto firmware = seed<domain::Firmware>("firmware.json");
  uniqueIds(firmware, &domain::Firmware::FirmwareID);
  for (const auto& f : firmware) {
    SCOPED_TRACE(f.FirmwareID);
    // An MD5 digest of 16 bytes takes 32 characters as hexadecimal text. Only the length is
    // checked, not the characters.
    EXPECT_EQ(f.MD5.size(), 32u);
    EXPECT_GT(f.FileSize, 0);
    EXPECT_TRUE(platform::parseRFC3339(f.UploadedAt).has_value()) << f.UploadedAt;
  }
}

}  // namespace
