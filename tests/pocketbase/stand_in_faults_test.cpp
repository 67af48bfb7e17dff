// The stand-in's batch transaction, record ids and faults must behave as PocketBase and a
// broken network do, or the all-or-nothing tests of the stores prove nothing.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <thread>

#include "internal/repository/pocketbase/client.h"
#include "internal/repository/pocketbase/record_requests.h"
#include "support/pocketbase_stand_in.h"

namespace {

namespace bj = boost::json;
using Drop = support::PocketBaseStandIn::Drop;

const std::string kGroups = "/api/collections/model_groups/records";

// A batch is one transaction (PocketBase apis/batch.go): all its requests or none, the first
// failure named with its own answer; bounded by maxRequests; refused while off.
TEST(StandInBatch, OneTransactionWithPocketBasesAnswers) {
  support::PocketBaseStandIn pb;
  pocketbase::Client client(pb.url(), pb.superuserToken());
  platform::Context ctx;
  pb.seed("publish_locks", {{"id", "lockaaaaaaaaaaa"}, {"hotel_id", 1}, {"room_type_id", 1}});
  const std::string lock = "/api/collections/publish_locks/records/lockaaaaaaaaaaa";
  const std::string states = "/api/collections/i18n_sync_state/records";

  // The fourth request breaks the unique index on the domain: the three before it are undone.
  auto refused = client.Batch(
      ctx, bj::array{pocketbase::batchRequest("POST", kGroups, bj::object{{"name", "g"}}),
                     pocketbase::batchRequest("DELETE", lock),
                     pocketbase::batchRequest("POST", states, bj::object{{"domain", "d"}}),
                     pocketbase::batchRequest("POST", states, bj::object{{"domain", "d"}})});
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().message().starts_with(
      R"(pocketbase: POST /api/batch -> 400: request 3 answered 400; {"data":{"domain":{"code":"validation_not_unique")"))
      << refused.error().message();
  EXPECT_TRUE(pocketbase::isNotUnique(refused.error()));
  EXPECT_TRUE(pb.records("model_groups").empty());
  EXPECT_EQ(pb.records("publish_locks").size(), 1u);
  EXPECT_TRUE(pb.records("i18n_sync_state").empty());

  // A fault set for a record route fails that request inside the batch, and the batch whole.
  pb.answerNext(1, 500, "", states, "POST");
  auto failed = client.Batch(
      ctx, bj::array{pocketbase::batchRequest("POST", kGroups, bj::object{{"name", "g"}}),
                     pocketbase::batchRequest("POST", states, bj::object{{"domain", "d"}})});
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().message().find("request 1 answered 500; "), std::string::npos)
      << failed.error().message();
  EXPECT_TRUE(pb.records("model_groups").empty());

  // All applied: each request's answer in order, a delete's without body.
  auto done = client.Batch(
      ctx, bj::array{pocketbase::batchRequest("POST", kGroups, bj::object{{"name", "one"}}),
                     pocketbase::batchRequest("DELETE", lock)});
  ASSERT_TRUE(done.has_value()) << done.error().message();
  EXPECT_EQ(pocketbase::batchAnswer(*done, 0).at("name"), "one");
  EXPECT_TRUE(pocketbase::batchAnswer(*done, 1).empty());
  EXPECT_EQ(pb.records("model_groups").size(), 1u);
  EXPECT_TRUE(pb.records("publish_locks").empty());

  // More requests than provisioning allows.
  bj::array many;
  for (int i = 0; i <= pocketbase::kBatchMaxRequests; ++i)
    many.push_back(pocketbase::batchRequest("POST", kGroups, bj::object{}));
  auto tooMany = client.Batch(ctx, many);
  ASSERT_FALSE(tooMany.has_value());
  EXPECT_NE(tooMany.error().message().find(R"("requests":{"code":"validation_length_too_long")"),
            std::string::npos)
      << tooMany.error().message();
  EXPECT_EQ(pb.records("model_groups").size(), 1u);

  // A new server has batches off.
  support::PocketBaseStandIn fresh(support::PocketBaseStandIn::Start::NoCollections);
  pocketbase::Client freshClient(fresh.url(), fresh.superuserToken());
  auto off = freshClient.Batch(ctx, bj::array{pocketbase::batchRequest("DELETE", lock)});
  ASSERT_FALSE(off.has_value());
  EXPECT_NE(off.error().message().find("-> 403: "), std::string::npos) << off.error().message();
}

// A create with a given id (PocketBase core/field_text.go, core/validators/db.go): 15
// characters of a-z0-9; a taken one is not unique.
TEST(StandIn, CreateWithAGivenId) {
  support::PocketBaseStandIn pb;
  pocketbase::Client client(pb.url(), pb.superuserToken());
  platform::Context ctx;
  struct Case {
    const char* id;
    const char* code;  // empty: created
  } cases[] = {
      {"abcdefghij12345", ""},
      {"abcdefghij12345", "validation_not_unique"},
      {"short", "validation_min_text_constraint"},
      {"abcdefghij123456", "validation_max_text_constraint"},
      {"ABCDEFGHIJ12345", "validation_invalid_format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto made = client.Do(ctx, "POST", kGroups, bj::object{{"id", c.id}, {"name", "g"}});
    if (!*c.code) {
      ASSERT_TRUE(made.has_value()) << made.error().message();
      EXPECT_EQ(made->at("id"), c.id);
      continue;
    }
    ASSERT_FALSE(made.has_value());
    EXPECT_NE(made.error().message().find(std::string(R"({"data":{"id":{"code":")") + c.code),
              std::string::npos)
        << made.error().message();
  }
  EXPECT_EQ(pb.records("model_groups").size(), 1u);
}

// A request dropped before it is applied changes nothing, one dropped after changes the store;
// neither is answered, and the client does not send the write again on its own (libcurl would
// on a kept-alive connection). createOnce settles the lost answer by reading its id back.
TEST(StandIn, DroppedConnections) {
  support::PocketBaseStandIn pb;
  pocketbase::Client client(pb.url(), pb.superuserToken());
  platform::Context ctx;
  struct Case {
    const char* name;
    Drop when;
    std::size_t stored;
  } cases[] = {
      {"before applying", Drop::BeforeApplying, 0},
      {"after applying", Drop::AfterApplying, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A kept-alive connection first, so that the write is the kind libcurl would send again.
    ASSERT_TRUE(client.List(ctx, "model_groups", "", 1, 1).has_value());
    pb.clearRequests();
    const std::size_t before = pb.records("model_groups").size();
    pb.dropNext(1, c.when, kGroups, "POST");
    auto sent = client.Do(ctx, "POST", kGroups, bj::object{{"name", "a"}});
    ASSERT_FALSE(sent.has_value());
    EXPECT_TRUE(sent.error().is(pocketbase::ErrUnanswered)) << sent.error().message();
    EXPECT_EQ(pb.records("model_groups").size(), before + c.stored);
    EXPECT_EQ(pb.requests().size(), 1u);

    pb.dropNext(1, c.when, kGroups, "POST");
    auto once = pocketbase::createOnce(client, ctx, "model_groups", {{"name", "b"}});
    EXPECT_EQ(once.has_value(), c.stored == 1);
    EXPECT_EQ(pb.records("model_groups").size(), before + 2 * c.stored);
    if (once) {
      EXPECT_EQ(once->at("name"), "b");
    }
  }
  // A refused connection never carried the request: a plain failure, not a lost answer.
  pocketbase::Client nowhere("http://127.0.0.1:1", "");
  auto refused = nowhere.Do(ctx, "POST", kGroups, bj::object{});
  ASSERT_FALSE(refused.has_value());
  EXPECT_FALSE(refused.error().is(pocketbase::ErrUnanswered));
}

// A held request waits until it is let go, applied or dropped.
TEST(StandIn, HeldRequests) {
  support::PocketBaseStandIn pb;
  platform::Context ctx;
  for (bool apply : {true, false}) {
    SCOPED_TRACE(apply ? "applied" : "dropped");
    pb.holdNext(kGroups, "POST");
    platform::Result<pocketbase::Record> sent;
    std::thread request([&] {
      pocketbase::Client client(pb.url(), pb.superuserToken());
      sent = client.Do(ctx, "POST", kGroups, bj::object{{"name", "held"}});
    });
    ASSERT_TRUE(pb.waitHeld(std::chrono::seconds(10)));
    EXPECT_TRUE(pb.records("model_groups").size() == (apply ? 0u : 1u));
    pb.releaseHeld(apply);
    request.join();
    EXPECT_EQ(sent.has_value(), apply);
  }
  EXPECT_EQ(pb.records("model_groups").size(), 1u);
}

}  // namespace
