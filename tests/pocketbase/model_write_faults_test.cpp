// Model writes against PocketBase with a fault at each of their requests in turn (a 500, or a
// connection dropped before or after the request is applied): a create,
// update or delete answers success only when everything is stored, a failed one leaves the
// catalogue as it was (no part record without its model, no duplicate), and what a write cut
// after its switch leaves behind is removed by the orphan sweep.

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <ostream>

#include "internal/repository/pocketbase/model_repository.h"
#include "internal/repository/pocketbase/relational_model_repository.h"
#include "support/pocketbase_stand_in.h"

namespace {

namespace bj = boost::json;
using support::PocketBaseStandIn;

// The content a model starts with (1 description, 1 group: 2 parts) and the content written
// (1 description, 2 groups of 2 items, 1 block of 2 nodes with 1 reference each: 12 parts).
constexpr const char* kSmall =
    R"({"DeviceModeInfo":{"Description":{"DEV_NAME":"旧"},"Common_Configuration":{"ConfigGroup":{"name":"c"}}}})";
constexpr std::size_t kSmallParts = 2;
constexpr const char* kLarge = R"({"DeviceModeInfo":{"Description":{"DEV_NAME":"新"},
    "Common_Configuration":{"ConfigGroup":[{"name":"a","Item":[{},{}]},{"name":"b","Item":[{},{}]}]},
    "DeviceObjectNodes":{"DeviceClass":{"Node":[{"BaseClassSelect":{"BaseClass":"X"}},
    {"BaseClassSelect":{"BaseClass":"Y"}}]}}}})";
constexpr std::size_t kLargeParts = 12;

const char* const kParts[] = {
    "device_model_descriptions", "device_config_groups", "device_config_items",
    "device_nodes_blocks",       "device_nodes",         "device_node_baseclass_refs"};

domain::DeviceModel model(const char* content, std::int64_t version) {
  domain::DeviceModel m;
  m.ModelName = std::vector<std::string>{"面板", ""};
  m.ModelType = "host";
  m.Version = version;
  m.Status = "active";
  m.ContentJSON = platform::json::parse(content)->as_object();
  return m;
}

struct Mode {
  const char* name;
  bool relational;
  std::size_t batchLimit;  // relational: requests per batch
};
// Batches of 3 split a create and an update before their switch; batches of 1 also split a
// delete after it.
constexpr Mode kModes[] = {
    {"serialized", false, 0},
    {"relational, one batch", true, pocketbase::kBatchMaxRequests},
    {"relational, batches of 3", true, 3},
    {"relational, batches of 1", true, 1},
};

void PrintTo(const Mode& mode, std::ostream* os) {
  *os << mode.name;
}

enum class Op { Create, Update, Delete };
constexpr Op kOps[] = {Op::Create, Op::Update, Op::Delete};
const char* nameOf(Op op) {
  return op == Op::Create ? "create" : op == Op::Update ? "update" : "delete";
}

// One stand-in and store, the model the operation starts from (none for a create), and the
// operation itself.
class ModelWrite {
 public:
  ModelWrite(const Mode& mode, Op op) : mode_(mode), op_(op) {
    auto client = std::make_shared<pocketbase::Client>(pb.url(), pb.superuserToken());
    if (mode.relational) {
      relational_ =
          std::make_shared<pocketbase::relationalModelRepository>(client, mode.batchLimit);
      repo_ = relational_;
    } else {
      repo_ = std::make_shared<pocketbase::modelRepository>(client);
    }
    if (op != Op::Create) {
      auto stored = repo_->Create(ctx, model(kSmall, 1));
      EXPECT_TRUE(stored.has_value());
      id_ = stored ? stored->ModelID : "";
    }
    pb.clearRequests();
  }

  // Runs the operation; whether it answered success.
  bool operate() {
    switch (op_) {
      case Op::Create: {
        auto stored = repo_->Create(ctx, model(kLarge, 1));
        if (stored) id_ = stored->ModelID;
        return stored.has_value();
      }
      case Op::Update: {
        auto m = model(kLarge, 1);
        m.ModelID = id_;
        return repo_->Update(ctx, m).has_value();
      }
      case Op::Delete:
        return repo_->Delete(ctx, id_).has_value();
    }
    return false;
  }

  // The content the catalogue shows ("" when the model is absent), checking on the way that
  // every archive and part record belongs to it and that nothing is stored twice. With
  // `sweep`, the orphan sweep runs first.
  std::string visible(bool sweep) {
    if (sweep && relational_) {
      auto removed = relational_->SweepOrphans(ctx, std::chrono::seconds(-1));
      EXPECT_TRUE(removed.has_value());
    }
    auto page = repo_->List(ctx, domain::ModelFilter{});
    EXPECT_TRUE(page.has_value());
    if (!page || page->Items.empty()) {
      EXPECT_EQ(records(), 0u) << "archive or part records without a model";
      return "";
    }
    EXPECT_EQ(page->Items.size(), 1u) << "duplicate models";
    const auto& m = page->Items.front();
    std::string content = platform::json::toText(*m.ContentJSON).value_or("?");
    if (!relational_) return content;
    EXPECT_EQ(pb.records("published_xmls").size(), 1u) << "archives";
    std::size_t parts = 0;
    for (const char* c : kParts) parts += pb.records(c).size();
    EXPECT_EQ(parts, content == contentOf(kLarge) ? kLargeParts : kSmallParts) << "parts";
    return content;
  }

  std::size_t records() {
    std::size_t n = pb.records("models").size() + pb.records("published_xmls").size();
    for (const char* c : kParts) n += pb.records(c).size();
    return n;
  }

  std::string contentOf(const char* text) {
    return platform::json::toText(platform::json::sortedKeys(*platform::json::parse(text)))
        .value_or("?");
  }

  PocketBaseStandIn pb;
  platform::Context ctx;

 private:
  Mode mode_;
  Op op_;
  std::shared_ptr<repository::ModelRepository> repo_;
  std::shared_ptr<pocketbase::relationalModelRepository> relational_;
  std::string id_;
};

class ModelWriteFaults : public ::testing::TestWithParam<Mode> {
 protected:
  // Runs `op` on a fresh store with the fault `inject` sets up: a write that answers success
  // shows its content, a failed one the content it started from.
  static void expectAllOrNothing(const Mode& mode, Op op,
                                 const std::function<void(PocketBaseStandIn&)>& inject) {
    ModelWrite run(mode, op);
    const std::string before = run.visible(false);
    const std::string after = op == Op::Delete ? "" : run.contentOf(kLarge);
    inject(run.pb);
    if (run.operate()) {
      // Only a write in several batches, cut after its switch, leaves old records, and those
      // are the sweep's.
      EXPECT_EQ(run.visible(mode.relational && mode.batchLimit < pocketbase::kBatchMaxRequests),
                after);
    } else {
      EXPECT_EQ(run.visible(false), before);
    }
  }
};

TEST_P(ModelWriteFaults, EveryStepOfEveryWriteWithA500) {
  const Mode& mode = GetParam();
  for (Op op : kOps) {
    SCOPED_TRACE(nameOf(op));
    // Every request, and every request inside a batch, is a step a fault can hit.
    std::size_t steps = 0;
    {
      ModelWrite clean(mode, op);
      ASSERT_TRUE(clean.operate());
      for (const auto& r : clean.pb.requests()) {
        ++steps;
        if (r.path == "/api/batch") steps += r.json().at("requests").as_array().size();
      }
    }
    ASSERT_GT(steps, 0u);
    for (std::size_t k = 0; k < steps; ++k) {
      SCOPED_TRACE("request " + std::to_string(k) + " of " + std::to_string(steps) + " fails");
      expectAllOrNothing(mode, op,
                         [&](PocketBaseStandIn& pb) { pb.answerAfter(static_cast<int>(k), 500); });
    }
  }
}

// A connection dropped at each request in turn, before PocketBase applies it or after: a
// write whose answer was lost is settled by reading back or by a repeat that changes nothing,
// so success still means everything is stored and a failure still leaves the catalogue as it
// was.
TEST_P(ModelWriteFaults, EveryRequestOfEveryWriteWithADroppedConnection) {
  const Mode& mode = GetParam();
  for (Op op : kOps) {
    SCOPED_TRACE(nameOf(op));
    std::size_t requests = 0;
    {
      ModelWrite clean(mode, op);
      ASSERT_TRUE(clean.operate());
      requests = clean.pb.requests().size();
    }
    for (auto when :
         {PocketBaseStandIn::Drop::BeforeApplying, PocketBaseStandIn::Drop::AfterApplying}) {
      for (std::size_t k = 0; k < requests; ++k) {
        SCOPED_TRACE("request " + std::to_string(k) + " of " + std::to_string(requests) +
                     (when == PocketBaseStandIn::Drop::BeforeApplying ? " dropped before"
                                                                      : " dropped after"));
        expectAllOrNothing(mode, op,
                           [&](PocketBaseStandIn& pb) { pb.dropAfter(static_cast<int>(k), when); });
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, ModelWriteFaults, ::testing::ValuesIn(kModes),
                         [](const auto& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

}  // namespace
