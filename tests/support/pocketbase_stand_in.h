#pragma once

// A PocketBase server for tests, running inside the test process on a loopback port (or as
// its own process: tests/pocketbase_stand_in_main.cpp). It holds the collections of the
// bundled schema (deploy/pocketbase/collections.json) and answers the REST requests the
// client sends as the real server does, strict where a request does not fit the schema; it
// logs every request it gets and can be told to misbehave.
//
//   support::PocketBaseStandIn pb;
//   auto rec = pb.seed("hotels", {{"hotel_id", 1}, {"hotel_name", "A"}});
//   pocketbase::Client client(pb.url(), pb.superuserToken());
//   ... run the code under test ...
//   auto sent = pb.requests();  // method, path, query, body, Authorization of each
//
// Records:
// - GET /api/collections/{c}/records?filter=&sort=&page=&perPage= : {"items","page",
//   "perPage","totalItems","totalPages"} (page 1 and perPage 30 by default, perPage at most
//   1000). Without sort the records come in a fixed shuffled order (PocketBase adds no ORDER
//   BY); "@rowid" sorts by creation. A filter that does not parse, is longer than 3,500 bytes or
//   has more than 200 comparisons, or a filter or sort naming a field the collection lacks: 400.
//   Quoted texts in filters follow the escape rules set by setFilterEscapes.
// - GET, PATCH, DELETE /api/collections/{c}/records/{id}: the record; the record after the
//   body's fields; 204 without body. An unknown id: 404.
// - POST /api/collections/{c}/records: the new record; a given 15-character "id" is kept.
// - Creates and changes keep only the collection's fields (others are dropped), cast each
//   value to its field's type (text, number, bool; json read as PocketBase reads it, see
//   pocketbase_field_rules.h), fill fields not sent with their type's empty value, apply the
//   number modifiers "field+" and "field-", and set the autodate fields. A text longer than
//   its field's `max` (5000 characters when 0) or json larger than its `maxSize` (1 MiB when
//   0) is refused: 400 with data.{field}.code "validation_max_text_constraint" or
//   "validation_json_size_limit". One that would break a unique index is refused: 400 with
//   data.{column}.code "validation_not_unique" for each column of the index.
// - A PATCH reads the record, lets go of the stand-in (for the race window when the body
//   holds a number modifier), then writes what it read and changed; a DELETE looks the record
//   up, lets go for the race window, then removes it if it is still there and answers 204
//   either way: PocketBase's own read-then-write, so overlapping raises lose one and
//   overlapping deletes all succeed.
// - POST /api/batch {"requests":[{"method","url","body"}]}: record creates, changes and deletes
//   run in one transaction, all or none: [{"status","body"}] in order, or 400 "Batch transaction
//   failed." with data.requests.{i}.response the failed request's answer; 403 while batch
//   requests are off (on from the start with the bundled schema, with the limits provisioning
//   sets; off without collections, as on a new server); 400 past maxRequests, 413 past
//   maxBodySize. Each request runs with the batch's Authorization: a guest's batch fails on its
//   first request, whose answer is the 403.
// - GET, PATCH /api/settings (superuser): the batch settings {"batch":{"enabled",
//   "maxRequests","timeout","maxBodySize"}}, other settings ignored.
// - A create's given "id" must be 15 characters of a-z0-9 (400 validation_min_text_constraint,
//   validation_max_text_constraint, validation_invalid_format); a taken one is refused with
//   data.id.code "validation_not_unique".
// - A record create or change larger than 32 MiB plus the collection's json `maxSize`s, any
//   other request larger than 32 MiB: 413.
// - An unknown collection: 404 "Missing collection context.".
// - POST /api/collections/_superusers/auth-with-password {"identity","password"}: with the
//   credentials of `setSuperuser`, {"record":{...},"token":...}; otherwise 400.
// - Record routes without a valid superuser token: 403 (see authentication below).
// Collections (superuser token required, else 401):
// - GET /api/collections?page=&perPage= : the definitions, paged as records are.
// - GET /api/collections/{idOrName}: one definition.
// - POST /api/collections: a new collection from a definition (fields, indexes); a taken
//   name: 400 "validation_collection_name_exists".
// - PATCH /api/collections/{idOrName}: replaces `fields` and `indexes` as sent; fields left
//   out are deleted with their values, a field whose type changes is refused
//   ("validation_field_type_change"), a field renamed (same id) keeps its values, a unique
//   index the records already break is refused.
// Relation fields (single select; pocketbase_stand_in_relations.cpp): an id that names no
// record of the related collection is refused ("validation_missing_rel_records"); a delete
// takes the records whose cascadeDelete relation names it along (recursively), empties
// other references, and is refused (400, nothing deleted) by a required one.
// Every record carries "id" (15 characters a-z0-9), "collectionId", "collectionName" and its
// autodate fields ("YYYY-MM-DD hh:mm:ss.sssZ"); keys are written sorted. Path segments are
// percent-decoded after splitting on "/".

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/pocketbase/schema.h"
#include "support/loopback_http_server.h"
#include "support/pocketbase_filter.h"
#include "support/pocketbase_tokens.h"

namespace support {

// One request as the stand-in received it.
struct RecordedRequest {
  std::string method;
  std::string path;   // percent-encoded, as sent
  std::string query;  // raw text after "?"
  std::string body;
  std::string authorization;  // the Authorization header; empty when absent
  bool hasAuthorization = false;
  std::vector<std::pair<std::string, std::string>> headers;

  // path + "?" + query (just the path when there is no query)
  std::string target() const;
  // A query parameter, form-decoded; empty when absent.
  std::string param(std::string_view name) const;
  std::string header(std::string_view name) const;
  // The body parsed as JSON (null when it does not parse).
  boost::json::value json() const;
  // The body without the record id a create carries at its end (`,"id":"` and 15 characters),
  // which the stores choose at random.
  std::string bodyWithoutId() const;
};

class PocketBaseStandIn {
 public:
  using Record = boost::json::object;

  // The superusers' token duration (PocketBase v0.39.11 migrations/1640988000_init.go).
  static constexpr std::chrono::seconds kDefaultTokenLifetime{86400};

  // Which collections the stand-in starts with.
  enum class Start { BundledSchema, NoCollections };

  // Listens on `port`, or on a port the system picks when it is 0.
  explicit PocketBaseStandIn(Start start = Start::BundledSchema, int port = 0);
  ~PocketBaseStandIn();
  PocketBaseStandIn(const PocketBaseStandIn&) = delete;
  PocketBaseStandIn& operator=(const PocketBaseStandIn&) = delete;

  // "http://127.0.0.1:PORT"
  std::string url() const { return server_->url(); }
  // Connections the client opened so far.
  int connectionsAccepted() const { return server_->connectionsAccepted(); }

  // ---- data ----
  // Stores a record as a create would (not logged) and returns it with its system fields.
  // Aborts the test program when the create would be refused (unknown collection, unique
  // index): seeds describe states the real server can hold.
  Record seed(const std::string& collection, Record fields);
  // Stores the fields exactly as given, with only the system fields added: a record as a
  // server holds it whose collection predates the schema (other field types, no unique
  // index). For tests of the stores' readers and their handling of such records.
  Record seedAsStored(const std::string& collection, Record fields);
  // The records of a collection in creation order.
  std::vector<Record> records(const std::string& collection) const;
  std::optional<Record> record(const std::string& collection, const std::string& id) const;
  // The collection names, in creation order, and one collection's definition as the
  // collections API serves it.
  std::vector<std::string> collectionNames() const;
  std::optional<boost::json::object> collectionDefinition(const std::string& name) const;

  // ---- authentication ----
  // Every request but the superuser login is a guest's unless its Authorization carries a
  // superuser token that verifies and has not expired (pocketbase_tokens.h). Guests get 403
  // on record routes (every collection's rules are null: superusers only) and 401 on the
  // collections API.
  // The superuser that the login accepts; each login answers a new token.
  void setSuperuser(std::string email, std::string password);
  // Lifetime of the tokens logins answer from now on: 86400 s unless set.
  void setTokenLifetime(std::chrono::seconds lifetime);
  // A token as a login answers it now, for a configured PB_TOKEN.
  std::string superuserToken();
  // A static token (as an impersonation answers it) valid for `lifetime` from now; negative:
  // already expired.
  std::string superuserToken(std::chrono::seconds lifetime);
  // The superuser's password changes: every token issued so far stops verifying.
  void revokeTokens();
  // Whether a request with this Authorization value would run as the superuser now.
  bool acceptsToken(std::string_view authorization) const;

  // ---- faults ----
  // The next `count` requests whose path starts with `pathPrefix` (and whose method is
  // `method`, when given) answer `status` with `body` (PocketBase's error object for that
  // status when empty) and change nothing.
  void answerNext(int count, int status, std::string body = {}, std::string pathPrefix = {},
                  std::string method = {});
  // One request whose path starts with `pathPrefix` (and whose method is `method`, when given)
  // answers `status` with PocketBase's error object and changes nothing, after `skip` such
  // requests went through: a fault at one step of a sequence (a batch counts, and then each
  // request in it).
  void answerAfter(int skip, int status, std::string pathPrefix = {}, std::string method = {});
  // Listings of `collection` answer `status` with PocketBase's error object.
  void failList(const std::string& collection, int status);
  // A fault of answerNext or answerAfter also fails a matching request inside a batch, which
  // then fails whole (400 naming that request and its answer) and changes nothing.
  // How a request ends that gets no answer: the connection is closed before the request is
  // applied, or after.
  enum class Drop { BeforeApplying, AfterApplying };
  // The next `count` requests matching `pathPrefix` (and `method`, when given) get no answer.
  void dropNext(int count, Drop when, std::string pathPrefix, std::string method = {});
  // One request matching gets no answer, after `skip` matching requests answered as usual.
  void dropAfter(int skip, Drop when, std::string pathPrefix = {}, std::string method = {});
  // The next request matching waits, before it is applied, until releaseHeld().
  void holdNext(std::string pathPrefix, std::string method = {});
  // True once a request is held (waits up to `timeout` for one).
  bool waitHeld(std::chrono::milliseconds timeout);
  // Lets the held request go on: applied and answered, or dropped unapplied (as PocketBase
  // rolls a batch back when its client went away); returns once it has been dealt with.
  void releaseHeld(bool apply);
  // Every answer waits this long first (cut short when the stand-in stops).
  void setDelay(std::chrono::milliseconds delay);
  // The escape rules of quoted texts in filters (default: those of PocketBase v0.39.9 on).
  void setFilterEscapes(FilterEscapes escapes);
  // How long a PATCH with a number modifier, or a DELETE, waits between its read and its write
  // (default 1 ms), so that races between them are reproducible.
  void setRaceWindow(std::chrono::milliseconds window);
  // Listings report this totalItems (and the totalPages that follows) instead of the truth.
  void setReportedTotal(std::optional<std::int64_t> total);

  // ---- request log ----
  std::vector<RecordedRequest> requests() const;
  void clearRequests();

  // PocketBase's error object for a status: {"data":{},"message":...,"status":...}.
  static std::string errorBody(int status);

 private:
  struct Fault {
    int count;
    int status;
    std::string body;
    std::string pathPrefix;
    std::string method;  // empty: any
    int skip = 0;        // matching requests let through first
  };

  struct Collection {
    std::string id;
    pocketbase::SchemaCollection schema;
    boost::json::object definition;  // as the collections API serves it
    std::vector<Record> records;
  };

  struct Drops {
    int count;
    Drop when;
    std::string pathPrefix;
    std::string method;
    int skip = 0;  // matching requests answered before the first dropped one
  };
  struct Hold {
    std::string pathPrefix;
    std::string method;
    bool holding = false;
    bool released = false;
    bool apply = true;
  };
  struct BatchSettings {
    bool enabled = false;
    std::int64_t maxRequests = 50;
    std::int64_t timeout = 3;
    std::int64_t maxBodySize = 0;
  };

  HttpResponse handle(const HttpRequest& req);
  // The answer of a matching answerNext fault, if any (one use taken).
  std::optional<HttpResponse> faultLocked(const std::string& method, const std::string& path);
  HttpResponse route(const HttpRequest& req, const std::vector<std::string>& segments);
  HttpResponse routeCollections(const HttpRequest& req, const std::vector<std::string>& segments);
  HttpResponse login(const HttpRequest& req);
  // 403 for a guest when the collection's rule for the request is not public.
  std::optional<HttpResponse> refuseGuestLocked(const Collection& c, const HttpRequest& req,
                                                bool oneRecord) const;
  HttpResponse list(Collection& c, const HttpRequest& req);
  HttpResponse create(Collection& c, const HttpRequest& req);
  HttpResponse update(Collection& c, const std::string& id, const HttpRequest& req);
  HttpResponse batch(const HttpRequest& req);
  HttpResponse settings(const HttpRequest& req);
  // Lets go of the stand-in for the race window (not inside a batch), as PocketBase's
  // read-then-write lets other requests in between.
  void raceWindowLocked();
  // raceWindowLocked when `body` holds a number modifier.
  void raiseWindowLocked(const boost::json::object& body);
  // The order of a listing without sort: fixed per record, unrelated to creation.
  void shuffleLocked(std::vector<const Record*>& records) const;
  HttpResponse listCollections(const HttpRequest& req);
  HttpResponse createCollection(const HttpRequest& req);
  HttpResponse updateCollection(Collection& c, const HttpRequest& req);
  // The record `base` with the body's fields applied (create when `base` holds no id yet);
  // the refusal's answer when a unique index forbids it.
  std::optional<HttpResponse> applyLocked(Collection& c, Record& base,
                                          const boost::json::object& body, bool creating);
  Record insertLocked(Collection& c, Record fields);
  Collection* collectionLocked(const std::string& idOrName);
  // The collection a seed goes to; aborts the test program when there is none.
  Collection* seedTargetLocked(const std::string& collection);
  Record* findLocked(Collection& c, const std::string& id);
  std::string newIdLocked(Collection& c);
  // Installs a collection from its definition; the reason it is refused otherwise.
  std::optional<std::string> defineLocked(boost::json::object definition);
  // Relation fields (pocketbase_stand_in_relations.cpp): why a definition is refused when a
  // relation names no collection; a value as a single relation stores it; the refusals of a
  // record's relation values, keyed by field; the delete of a record with its cascade, or why
  // it is refused (the caller then restores every collection).
  std::optional<std::string> missingRelationTargetLocked(const pocketbase::SchemaCollection& c);
  static boost::json::value relationValue(const boost::json::value& sent);
  boost::json::object relationErrorsLocked(const Collection& c, const Record& r);
  std::optional<std::string> deleteLocked(Collection& c, const std::string& id);

  mutable std::mutex mu_;
  std::condition_variable stopCv_;
  bool stopping_ = false;
  std::deque<Collection> collections_;  // stable addresses as collections are added
  std::mt19937_64 rng_{20240501};
  SuperuserTokens tokens_;
  std::chrono::seconds tokenLifetime_{kDefaultTokenLifetime};
  std::string superEmail_, superPassword_;
  std::vector<Fault> faults_;
  std::map<std::string, int> failingLists_;
  std::chrono::milliseconds delay_{0};
  std::optional<std::int64_t> reportedTotal_;
  FilterEscapes escapes_ = FilterEscapes::Fexpr06;
  std::chrono::milliseconds raceWindow_{1};
  std::vector<Drops> drops_;
  std::optional<Hold> hold_;
  std::condition_variable holdCv_;
  BatchSettings batch_;
  std::vector<RecordedRequest> log_;

  // Last member: stopped first, before the state its handler uses goes away.
  std::unique_ptr<LoopbackHttpServer> server_;
};

}  // namespace support
