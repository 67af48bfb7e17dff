#pragma once

// A PocketBase server for tests, running inside the test process on a loopback port. It keeps
// records in memory per collection and answers the REST requests the client sends as the real
// server does, logs every request it gets, and can be told to misbehave.
//
//   support::PocketBaseStandIn pb;
//   auto rec = pb.seed("hotels", {{"hotel_id", 1}, {"hotel_name", "A"}});
//   pocketbase::Client client(pb.url(), "");
//   ... run the code under test ...
//   auto sent = pb.requests();  // method, path, query, body, Authorization of each
//
// Answers:
// - GET /api/collections/{c}/records?filter=&page=&perPage= : {"items","page","perPage",
//   "totalItems","totalPages"}, records in creation order (page 1 and perPage 30 by default,
//   perPage at most 1000); a filter that does not parse: 400.
// - GET, PATCH, DELETE /api/collections/{c}/records/{id}: the record; the record after merging
//   the body's fields; 204 without body. An unknown id: 404 {"data":{},"message":"The requested
//   resource wasn't found.","status":404}.
// - POST /api/collections/{c}/records: the new record; a given 15-character "id" is kept.
// - POST /api/collections/_superusers/auth-with-password {"identity","password"}: with the
//   credentials of `setSuperuser`, {"record":{...},"token":...}; otherwise 400.
// Every record carries "id" (15 characters a-z0-9), "collectionId", "collectionName",
// "created" and "updated" ("YYYY-MM-DD hh:mm:ss.sssZ"); keys are written sorted. Collections
// come into being on first use. Path segments are percent-decoded after splitting on "/".

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/loopback_http_server.h"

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
};

class PocketBaseStandIn {
 public:
  using Record = boost::json::object;

  PocketBaseStandIn();
  ~PocketBaseStandIn();
  PocketBaseStandIn(const PocketBaseStandIn&) = delete;
  PocketBaseStandIn& operator=(const PocketBaseStandIn&) = delete;

  // "http://127.0.0.1:PORT"
  std::string url() const { return server_->url(); }
  // Connections the client opened so far.
  int connectionsAccepted() const { return server_->connectionsAccepted(); }

  // ---- data ----
  // Stores a record as a create would (not logged) and returns it with its system fields.
  Record seed(const std::string& collection, Record fields);
  // The records of a collection in creation order.
  std::vector<Record> records(const std::string& collection) const;
  std::optional<Record> record(const std::string& collection, const std::string& id) const;
  // Fields every new record of the collection gets unless the create sends them (the empty
  // values of a collection's field types).
  void setDefaults(const std::string& collection, Record defaults);

  // ---- authentication ----
  // From now on requests other than the superuser login must carry one of the accepted
  // tokens in Authorization (the bare token), else 401.
  void requireToken(const std::string& token);
  // Stops accepting every token given so far (they "expire"); tokens stay required.
  void revokeTokens();
  // The superuser the login accepts, and the token it answers (which becomes accepted).
  void setSuperuser(std::string email, std::string password, std::string token);

  // ---- faults ----
  // The next `count` requests whose path starts with `pathPrefix` answer `status` with `body`
  // (PocketBase's error object for that status when empty) and change nothing.
  void answerNext(int count, int status, std::string body = {}, std::string pathPrefix = {});
  // Listings of `collection` answer `status` with PocketBase's error object.
  void failList(const std::string& collection, int status);
  // Every answer waits this long first (cut short when the stand-in stops).
  void setDelay(std::chrono::milliseconds delay);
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
  };

  HttpResponse handle(const HttpRequest& req);
  HttpResponse route(const HttpRequest& req, const std::vector<std::string>& segments);
  HttpResponse login(const HttpRequest& req);
  HttpResponse list(const std::string& collection, const HttpRequest& req);
  HttpResponse create(const std::string& collection, const HttpRequest& req);
  HttpResponse update(const std::string& collection, const std::string& id, const HttpRequest& req);
  Record insertLocked(const std::string& collection, Record fields);
  Record* findLocked(const std::string& collection, const std::string& id);
  std::string newIdLocked(const std::string& collection);

  mutable std::mutex mu_;
  std::condition_variable stopCv_;
  bool stopping_ = false;
  std::map<std::string, std::vector<Record>> collections_;
  std::map<std::string, Record> defaults_;
  std::mt19937_64 rng_{20240501};
  bool tokenRequired_ = false;
  std::set<std::string> acceptedTokens_;
  std::string superEmail_, superPassword_, superToken_;
  std::vector<Fault> faults_;
  std::map<std::string, int> failingLists_;
  std::chrono::milliseconds delay_{0};
  std::optional<std::int64_t> reportedTotal_;
  std::vector<RecordedRequest> log_;

  // Last member: stopped first, before the state its handler uses goes away.
  std::unique_ptr<LoopbackHttpServer> server_;
};

}  // namespace support
