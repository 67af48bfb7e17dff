/*
 * Answers PocketBase's HTTP API from memory, so that code under test can talk to a server whose
 * faults, delays and races the test sets. A request enters through handle(), which logs it,
 * applies the delay, hold, fault and drop rules and then routes it by path to the record,
 * collection, login, settings or batch code. One mutex guards the collections, rules, tokens and
 * log; methods ending in Locked, and the route handlers, expect it held. It is let go during
 * delays, holds and race windows, so pointers into records must be looked up again afterwards.
 * Tests seed and inspect the same collections directly.
 */
#include "support/pocketbase_stand_in.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <charconv>
#include <cmath>
#include <ctime>
#include <thread>

#include "internal/platform/json.h"
#include "internal/repository/pocketbase/provision.h"
#include "internal/repository/pocketbase/schema.h"
#include "support/pocketbase_field_rules.h"
#include "support/pocketbase_filter.h"

namespace support {

namespace bj = boost::json;

namespace {

// The lock of the request this thread is handling, and whether it runs inside a batch (one
// transaction, which holds the lock from its first read to its last write).
thread_local std::unique_lock<std::mutex>* tHeld = nullptr;
// Set by batch() around its loop. While it is true raceWindowLocked() keeps the lock, so no other
// request sees a half-done batch.
thread_local bool tInBatch = false;

// Both the ids made here and the check of ids sent by clients use this set; it matches the pattern
// in idFieldDefinition().
constexpr std::string_view kIdAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kIdLength = 15;
// tools/search/provider.go (v0.23.0 to v0.39.11): DefaultPerPage 30, MaxPerPage 1000; Exec
// answers a perPage of 0 or below with the default and cuts a larger one to the maximum.
constexpr std::int64_t kDefaultPerPage = 30;
constexpr std::int64_t kMaxPerPage = 1000;
constexpr std::size_t kMaxFilterLength = 3500;
constexpr int kMaxFilterExpressions = 200;

bool equalFold(std::string_view a, std::string_view b) {
  return platform::json::equalFold(a, b);
}

std::string nowText() {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[80];
  // Fixed widths and UTC make these texts sort by time when compared as texts.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms % 1000));
  return buf;
}

// Hashes the name, so a collection gets the same id in each run; the unsigned arithmetic wraps at
// 32 bits, as the hash needs.
std::string collectionId(std::string_view name) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return "pbc_" + std::to_string(h);
}

// Numbers in their shortest form, as PocketBase writes them.
std::string jsonText(const bj::value& v) {
  return platform::json::toText(platform::json::sortedKeys(v)).value_or("null");
}

HttpResponse answer(int status, const bj::value& v) {
  return {status, jsonText(v)};
}

// The connection closed instead of an answer.
HttpResponse noAnswer() {
  HttpResponse res;
  res.drop = true;
  return res;
}

HttpResponse error(int status) {
  return {status, PocketBaseStandIn::errorBody(status)};
}

// PocketBase v0.39.11 apis/middlewares_body_limit.go ErrRequestEntityTooLarge.
HttpResponse tooLarge() {
  return answer(
      413, bj::object{
               {"status", 413}, {"message", "Request entity too large."}, {"data", bj::object{}}});
}

// Gives nothing for broken JSON and also for valid JSON that is not an object, such as a list;
// callers answer both alike.
std::optional<bj::object> parseObject(std::string_view body) {
  boost::system::error_code ec;
  bj::value v = bj::parse(body, ec);
  if (ec || !v.is_object()) return std::nullopt;
  return std::move(v.get_object());
}

// The whole text has to be a number: "10x", "+5" and a value too large for 64 bits give the
// fallback, as an absent parameter does.
std::int64_t intParam(const std::string& text, std::int64_t fallback) {
  std::int64_t n = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) return fallback;
  return n;
}

// Returns the first match, decoding a name before comparing it and splitting on & and = before
// decoding, so an encoded %26 or %3D stays part of its value. An absent parameter and one without
// a value both come back empty.
std::string queryParam(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    std::size_t eq = pair.find('=');
    if (percentDecode(pair.substr(0, eq), true) != name) continue;
    return eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1), true);
  }
  return {};
}

// One page of `all` as the page and perPage parameters ask (page 1 and perPage 30 by default,
// perPage at most 1000); `reportedTotal` replaces the true totalItems when set.
HttpResponse pageAnswer(const HttpRequest& req, const std::vector<const bj::object*>& all,
                        std::optional<std::int64_t> reportedTotal) {
  std::int64_t page = std::max<std::int64_t>(1, intParam(queryParam(req.query, "page"), 1));
  std::int64_t perPage = intParam(queryParam(req.query, "perPage"), kDefaultPerPage);
  if (perPage <= 0) perPage = kDefaultPerPage;
  perPage = std::min(perPage, kMaxPerPage);
  bj::array items;
  std::int64_t total = static_cast<std::int64_t>(all.size());
  // With 45 rows and perPage 30, page 2 copies rows 30 to 44, and totalPages is (45 + 29) / 30 =
  // 2. A page past the end gives no items but still the totals.
  for (std::int64_t i = (page - 1) * perPage; i < total && i < page * perPage; ++i)
    items.push_back(*all[static_cast<std::size_t>(i)]);
  // Replaced after the loop, so a false total changes totalItems and totalPages but not which rows
  // are sent.
  if (reportedTotal) total = *reportedTotal;
  return answer(200, bj::object{{"page", page},
                                {"perPage", perPage},
                                {"totalItems", total},
                                {"totalPages", (total + perPage - 1) / perPage},
                                {"items", std::move(items)}});
}

// The segments of a request path, each percent-decoded after splitting on "/".
std::vector<std::string> pathSegments(std::string_view path) {
  std::vector<std::string> segments;
  if (path.starts_with("/")) path.remove_prefix(1);
  while (true) {
    // Splitting before decoding keeps an encoded slash (%2F) inside its segment. A trailing slash
    // yields an empty last segment, which counts towards the sizes route() compares.
    std::size_t slash = path.find('/');
    segments.push_back(percentDecode(path.substr(0, slash), false));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

HttpResponse validationError(std::string_view message, bj::object data) {
  return answer(400, bj::object{{"status", 400}, {"message", message}, {"data", std::move(data)}});
}

HttpResponse fieldError(std::string_view message, std::string_view field, std::string_view code,
                        std::string_view text) {
  return validationError(message,
                         bj::object{{field, bj::object{{"code", code}, {"message", text}}}});
}

// A number as the server writes it: an integer when it has no fraction.
bj::value number(double d) {
  // 9.0e15 lies just below 2^53, so whole numbers under it are exact in a double and fit the
  // integer: 3.0 becomes 3, 2.5 stays 2.5. Infinity and NaN fail the tests and stay doubles.
  if (std::trunc(d) == d && std::abs(d) < 9.0e15) return static_cast<std::int64_t>(d);
  return d;
}

// Unreadable input counts as 0 instead of failing: "12" gives 12, "12px" and a list give 0.
double toDouble(const bj::value& v) {
  if (v.is_number()) return v.to_number<double>();
  if (v.is_bool()) return v.get_bool() ? 1 : 0;
  if (v.is_string()) {
    double d = 0;
    std::string_view t = v.get_string();
    auto r = std::from_chars(t.data(), t.data() + t.size(), d);
    return r.ec == std::errc() && r.ptr == t.data() + t.size() ? d : 0;
  }
  return 0;
}

// The value as a field of `type` holds it (the server's casts); null gives the empty value.
bj::value castTo(std::string_view type, const bj::value& v) {
  if (type == "json") return jsonFieldValue(v);
  if (type == "number") return number(toDouble(v));
  if (type == "bool") {
    if (v.is_bool()) return v.get_bool();
    if (v.is_number()) return v.to_number<double>() != 0;
    if (v.is_string()) {
      std::string_view t = v.get_string();
      return t == "1" || t == "t" || t == "T" || t == "true" || t == "TRUE" || t == "True";
    }
    return false;
  }
  // text and the other text-like types
  if (v.is_string()) return v;
  if (v.is_bool()) return bj::string(v.get_bool() ? "true" : "false");
  if (v.is_number()) return bj::string(bj::serialize(number(v.to_number<double>())));
  return bj::string();
}

// Has to agree with what castTo() makes of null, so that a field left out and a field sent as null
// hold the same value.
bj::value emptyOf(std::string_view type) {
  if (type == "number") return std::int64_t{0};
  if (type == "bool") return false;
  if (type == "json") return nullptr;
  return bj::string();
}

// Field names every record answers to besides the collection's own.
bool isRecordSystemKey(std::string_view key) {
  return key == "id" || key == "collectionId" || key == "collectionName";
}

bool sameValue(const bj::value& a, const bj::value& b) {
  // Boost.JSON's == keeps integers and doubles apart, so 1 and 1.0 are compared as doubles here.
  if (a.is_number() && b.is_number()) return a.to_number<double>() == b.to_number<double>();
  return a == b;
}

std::string fieldId(std::string_view type, std::string_view collection, std::string_view name) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  // The collection name is hashed along with the field name, so a `title` in two collections
  // normally gets two ids.
  for (unsigned char c : std::string(collection) + "." + std::string(name)) h = (h ^ c) * 16777619u;
  return std::string(type) + std::to_string(h);
}

// A field definition for the system "id" field, as the server adds it to a new collection.
bj::object idFieldDefinition() {
  // min and max repeat kIdLength and the pattern repeats kIdAlphabet; change them together.
  return bj::object{{"autogeneratePattern", "[a-z0-9]{15}"},
                    {"hidden", false},
                    {"id", "text3208210256"},
                    {"max", 15},
                    {"min", 15},
                    {"name", "id"},
                    {"pattern", "^[a-z0-9]+$"},
                    {"presentable", false},
                    {"primaryKey", true},
                    {"required", true},
                    {"system", true},
                    {"type", "text"}};
}

}  // namespace

std::string RecordedRequest::target() const {
  return query.empty() ? path : path + "?" + query;
}

std::string RecordedRequest::param(std::string_view name) const {
  return queryParam(query, name);
}

std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (equalFold(k, name)) return v;
  }
  return {};
}

std::string RecordedRequest::bodyWithoutId() const {
  // Removes an id only when it is the last member and 15 bytes long. In
  // {"a":1,"id":"abcdefghijklmno"} the tail is 7 + 15 + 2 = 24 bytes, so the first 6 bytes and a
  // brace remain: {"a":1}. The size test comes first, since the substr position would wrap below
  // zero otherwise.
  constexpr std::string_view kKey = ",\"id\":\"";
  const std::size_t tail = kKey.size() + kIdLength + 2;  // key, id, closing quote and brace
  if (body.size() < tail || !body.ends_with("\"}") ||
      std::string_view(body).substr(body.size() - tail, kKey.size()) != kKey)
    return body;
  return body.substr(0, body.size() - tail) + "}";
}

bj::value RecordedRequest::json() const {
  boost::system::error_code ec;
  // A body that does not parse gives null, the same as a body of `null`.
  bj::value v = bj::parse(body, ec);
  return ec ? bj::value() : v;
}

std::string PocketBaseStandIn::errorBody(int status) {
  std::string message;
  switch (status) {
    case 400:
      message = "Something went wrong while processing your request.";
      break;
    case 401:
      message = "The request requires valid record authorization token.";
      break;
    case 403:
      message = "The authorized record is not allowed to perform this action.";
      break;
    case 404:
      message = "The requested resource wasn't found.";
      break;
    default:
      message = "Something went wrong while processing your request.";
  }
  return jsonText(bj::object{{"status", status}, {"message", message}, {"data", bj::object{}}});
}

PocketBaseStandIn::PocketBaseStandIn(Start start, int port)
    : server_(std::make_unique<LoopbackHttpServer>(
          [this](const HttpRequest& req) { return handle(req); }, port)) {
  if (start == Start::NoCollections) return;
  auto schema = bj::parse(pocketbase::bundledSchemaText());
  // The server already listens, so its threads may call handle() while the schema is being set up.
  std::lock_guard lock(mu_);
  // As provisioning leaves a server.
  batch_ = {true, pocketbase::kBatchMaxRequests, pocketbase::kBatchTimeoutSeconds,
            pocketbase::kBatchMaxBodyBytes};
  for (const auto& definition : schema.as_array()) {
    if (auto why = defineLocked(definition.as_object())) {
      std::fprintf(stderr, "pocketbase stand-in: bundled schema refused: %s\n", why->c_str());
      std::abort();
    }
  }
}

PocketBaseStandIn::~PocketBaseStandIn() {
  {
    // Set under the lock and announced before stop(): stop() joins the connection threads, and one
    // parked in a hold would otherwise never return. The block ends first because such a thread
    // needs the lock to wake up.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  stopCv_.notify_all();
  server_->stop();
}

PocketBaseStandIn::Collection* PocketBaseStandIn::seedTargetLocked(const std::string& collection) {
  Collection* c = collectionLocked(collection);
  if (!c) {
    std::fprintf(stderr, "pocketbase stand-in: seed of unknown collection %s\n",
                 collection.c_str());
    std::abort();
  }
  return c;
}

// Stores a record the way create() does, with empty values, casts, autodates and validation, but
// without the checks of a given id: a text id is taken as it stands. Any refusal aborts the
// program.
PocketBaseStandIn::Record PocketBaseStandIn::seed(const std::string& collection, Record fields) {
  std::lock_guard lock(mu_);
  Collection* c = seedTargetLocked(collection);
  std::string id;
  if (auto it = fields.find("id"); it != fields.end() && it->value().is_string())
    id = std::string(it->value().get_string());
  Record r;
  if (applyLocked(*c, r, fields, true)) {
    std::fprintf(stderr, "pocketbase stand-in: seed of %s breaks a unique index\n",
                 collection.c_str());
    std::abort();
  }
  // applyLocked() passes over the "id" key, so the id is put in afterwards.
  if (!id.empty()) r["id"] = id;
  return insertLocked(*c, std::move(r));
}

// Skips applyLocked(), so values keep the type they are given, absent fields stay absent and no
// rule or unique index is checked. Autodate fields that are missing get the current time.
PocketBaseStandIn::Record PocketBaseStandIn::seedAsStored(const std::string& collection,
                                                          Record fields) {
  std::lock_guard lock(mu_);
  Collection* c = seedTargetLocked(collection);
  std::string now = nowText();
  for (const auto& f : c->schema.fields)
    if (f.type == "autodate" && !fields.contains(f.name)) fields[f.name] = now;
  return insertLocked(*c, std::move(fields));
}

std::vector<PocketBaseStandIn::Record> PocketBaseStandIn::records(
    const std::string& collection) const {
  std::lock_guard lock(mu_);
  // Matches the name only, unlike collectionLocked(), which also takes an id. The records are
  // copied out under the lock, so the caller may keep them while requests go on.
  for (const auto& c : collections_)
    if (c.schema.name == collection) return c.records;
  return {};
}

std::optional<PocketBaseStandIn::Record> PocketBaseStandIn::record(const std::string& collection,
                                                                   const std::string& id) const {
  std::lock_guard lock(mu_);
  for (const auto& c : collections_) {
    if (c.schema.name != collection) continue;
    for (const auto& r : c.records)
      if (r.at("id").as_string() == id) return r;
  }
  return std::nullopt;
}

std::vector<std::string> PocketBaseStandIn::collectionNames() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> names;
  for (const auto& c : collections_) names.push_back(c.schema.name);
  return names;
}

std::optional<bj::object> PocketBaseStandIn::collectionDefinition(const std::string& name) const {
  std::lock_guard lock(mu_);
  for (const auto& c : collections_)
    if (c.schema.name == name) return c.definition;
  return std::nullopt;
}
void PocketBaseStandIn::setSuperuser(std::string email, std::string password) {
  std::lock_guard lock(mu_);
  superEmail_ = std::move(email);
  superPassword_ = std::move(password);
}

void PocketBaseStandIn::setTokenLifetime(std::chrono::seconds lifetime) {
  std::lock_guard lock(mu_);
  tokenLifetime_ = lifetime;
}

std::string PocketBaseStandIn::superuserToken() {
  std::lock_guard lock(mu_);
  return tokens_.issue(tokenLifetime_, true);
}

std::string PocketBaseStandIn::superuserToken(std::chrono::seconds lifetime) {
  std::lock_guard lock(mu_);
  return tokens_.issue(lifetime, false);
}

void PocketBaseStandIn::revokeTokens() {
  std::lock_guard lock(mu_);
  tokens_.renewKey();
}

bool PocketBaseStandIn::acceptsToken(std::string_view authorization) const {
  std::lock_guard lock(mu_);
  return tokens_.accepts(authorization);
}

void PocketBaseStandIn::answerNext(int count, int status, std::string body, std::string pathPrefix,
                                   std::string method) {
  std::lock_guard lock(mu_);
  // An empty body stands for PocketBase's usual error text for that status.
  if (body.empty()) body = errorBody(status);
  faults_.push_back({count, status, std::move(body), std::move(pathPrefix), std::move(method)});
}

void PocketBaseStandIn::answerAfter(int skip, int status, std::string pathPrefix,
                                    std::string method) {
  std::lock_guard lock(mu_);
  // One answer after `skip` matching requests have passed: with skip 2, faultLocked() lowers it to
  // 1 and then 0, and the third request gets the status.
  faults_.push_back({1, status, errorBody(status), std::move(pathPrefix), std::move(method), skip});
}

void PocketBaseStandIn::dropNext(int count, Drop when, std::string pathPrefix, std::string method) {
  std::lock_guard lock(mu_);
  drops_.push_back({count, when, std::move(pathPrefix), std::move(method)});
}

void PocketBaseStandIn::dropAfter(int skip, Drop when, std::string pathPrefix, std::string method) {
  std::lock_guard lock(mu_);
  drops_.push_back({1, when, std::move(pathPrefix), std::move(method), skip});
}

void PocketBaseStandIn::holdNext(std::string pathPrefix, std::string method) {
  std::lock_guard lock(mu_);
  // There is one hold at a time, and a new one replaces it; while a request waits, call
  // releaseHeld() before setting another.
  hold_ = Hold{std::move(pathPrefix), std::move(method)};
}

bool PocketBaseStandIn::waitHeld(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return holdCv_.wait_for(lock, timeout, [this] { return hold_ && hold_->holding; });
}

// Lets the held request go on, or closes its connection when `apply` is false, and waits until
// handle() has cleared the hold. handle() keeps the lock from there on, so when this returns the
// request is done or in a race window. Called before a matching request came, it blocks until one
// does; calling waitHeld() first avoids that.
void PocketBaseStandIn::releaseHeld(bool apply) {
  std::unique_lock lock(mu_);
  if (!hold_) return;
  hold_->released = true;
  hold_->apply = apply;
  stopCv_.notify_all();
  holdCv_.wait(lock, [this] { return !hold_; });
}

void PocketBaseStandIn::failList(const std::string& collection, int status) {
  std::lock_guard lock(mu_);
  // Stays in force for further lists until overwritten. list() looks it up by the collection's
  // name, so it also applies when a client addresses the collection by id, but not when this is
  // called with an id.
  failingLists_[collection] = status;
}

void PocketBaseStandIn::setDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mu_);
  delay_ = delay;
}

void PocketBaseStandIn::setFilterEscapes(FilterEscapes escapes) {
  std::lock_guard lock(mu_);
  escapes_ = escapes;
}

void PocketBaseStandIn::setRaceWindow(std::chrono::milliseconds window) {
  std::lock_guard lock(mu_);
  // Read by raceWindowLocked(): deletes and updates with a + or - key pause this long with the
  // lock released, which lets a test overlap them.
  raceWindow_ = window;
}

void PocketBaseStandIn::setReportedTotal(std::optional<std::int64_t> total) {
  std::lock_guard lock(mu_);
  reportedTotal_ = total;
}

std::vector<RecordedRequest> PocketBaseStandIn::requests() const {
  std::lock_guard lock(mu_);
  return log_;
}

void PocketBaseStandIn::clearRequests() {
  std::lock_guard lock(mu_);
  log_.clear();
}

// Runs on a connection thread. The steps have an order: the log entry comes first, so held, failed
// and dropped requests are recorded too; a hold comes before the faults, and a fault answers
// before the drop rules are looked at, so it uses up none of them.
HttpResponse PocketBaseStandIn::handle(const HttpRequest& req) {
  std::unique_lock lock(mu_);
  tHeld = &lock;
  // Clears the pointer on each way out, also by exception. Declared after the lock, it is
  // destroyed before it, so tHeld does not point to a dead lock.
  struct Release {
    ~Release() { tHeld = nullptr; }
  } release;
  RecordedRequest rec{req.method,
                      req.path,
                      req.query,
                      req.body,
                      req.header("Authorization"),
                      req.hasHeader("Authorization"),
                      req.headers};
  log_.push_back(std::move(rec));
  // Waiting on the condition variable releases the lock, so delayed requests overlap instead of
  // queueing, and the destructor can end the wait early.
  if (delay_.count() > 0) stopCv_.wait_for(lock, delay_, [this] { return stopping_; });

  auto matches = [](const auto& rule, const HttpRequest& r) {
    return r.path.starts_with(rule.pathPrefix) && (rule.method.empty() || rule.method == r.method);
  };
  // A second matching request is not held while one is; it goes on to the rules below.
  if (hold_ && !hold_->holding && matches(*hold_, req)) {
    hold_->holding = true;
    holdCv_.notify_all();
    stopCv_.wait(lock, [this] { return stopping_ || hold_->released; });
    // Taken before reset() destroys the hold. A request released by shutdown is not applied.
    const bool apply = hold_->apply && !stopping_;
    hold_.reset();
    holdCv_.notify_all();
    if (!apply) return noAnswer();
  }
  if (auto res = faultLocked(req.method, req.path)) return *res;
  std::optional<Drop> dropped;
  // Only the first matching drop rule counts a request, even when it merely lowers `skip`; fault
  // rules differ, see faultLocked().
  for (auto it = drops_.begin(); it != drops_.end(); ++it) {
    if (!matches(*it, req)) continue;
    if (it->skip > 0) {
      --it->skip;
      break;
    }
    dropped = it->when;
    if (--it->count <= 0) drops_.erase(it);
    break;
  }
  if (dropped == Drop::BeforeApplying) return noAnswer();
  HttpResponse res = route(req, pathSegments(req.path));
  // The request has changed the data by now; with a drop rule in force the client still gets a
  // closed connection in place of the answer.
  res.drop = dropped.has_value();
  return res;
}

// Finds the fault for a request, or nothing. A rule that still skips lowers its count and lets the
// search go on, so one request may count against several rules; the first rule with no skips left
// answers and is removed once its count is used up. batch() calls this for its inner requests as
// well.
std::optional<HttpResponse> PocketBaseStandIn::faultLocked(const std::string& method,
                                                           const std::string& path) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (path.starts_with(it->pathPrefix) && (it->method.empty() || it->method == method)) {
      if (it->skip > 0) {
        --it->skip;
        continue;
      }
      HttpResponse res{it->status, it->body};
      if (--it->count <= 0) faults_.erase(it);
      return res;
    }
  }
  return std::nullopt;
}

// Chooses the code for a path; handle() and batch() both come through here. A path that fits none
// of them is a 404. For record routes the order is collection, body size, access, record, so a
// refused guest gets 403 without learning whether the record exists.
HttpResponse PocketBaseStandIn::route(const HttpRequest& req,
                                      const std::vector<std::string>& segments) {
  if (segments.size() == 2 && segments[0] == "api" && segments[1] == "batch" &&
      req.method == "POST")
    return batch(req);
  if (segments.size() == 2 && segments[0] == "api" && segments[1] == "settings")
    return settings(req);
  if (segments.size() < 2 || segments[0] != "api" || segments[1] != "collections")
    return error(404);
  if (segments.size() == 4 && segments[2] == "_superusers" && segments[3] == "auth-with-password" &&
      req.method == "POST")
    return login(req);
  // The limit for creating or updating a record depends on the collection's json fields, so these
  // two skip the fixed limit and are measured once the collection is known.
  const bool recordWrite = segments.size() >= 4 && segments[3] == "records" &&
                           ((req.method == "POST" && segments.size() == 4) ||
                            (req.method == "PATCH" && segments.size() == 5));
  if (!recordWrite && std::ssize(req.body) > kPocketBaseMaxBodySize) return tooLarge();
  if (segments.size() <= 3) return routeCollections(req, segments);
  if (segments.size() > 5 || segments[3] != "records") return error(404);

  Collection* c = collectionLocked(segments[2]);
  if (!c)
    return answer(404, bj::object{{"status", 404},
                                  {"message", "Missing collection context."},
                                  {"data", bj::object{}}});
  if (recordWrite && std::ssize(req.body) > recordBodyLimit(c->schema)) return tooLarge();
  if (auto refused = refuseGuestLocked(*c, req, segments.size() == 5)) return *refused;
  if (segments.size() == 4) {
    if (req.method == "GET") return list(*c, req);
    if (req.method == "POST") return create(*c, req);
    return error(404);
  }
  const std::string& id = segments[4];
  if (req.method == "PATCH") return update(*c, id, req);
  Record* r = findLocked(*c, id);
  if (!r) return error(404);
  if (req.method == "GET") return answer(200, *r);
  if (req.method == "DELETE") {
    // apis/record_crud.go, recordDelete, looks the record up outside any transaction, and
    // core/db.go, delete, removes it without looking at the rows removed: deletes of one
    // record that overlap all answer 204.
    raceWindowLocked();
    // Copied after the race window, during which other requests may have changed the records. `r`
    // may be stale for the same reason, so the delete goes by id.
    std::vector<std::vector<Record>> before;  // the cascade runs in the delete's transaction
    for (const auto& k : collections_) before.push_back(k.records);
    if (auto refused = deleteLocked(*c, id)) {
      for (std::size_t k = 0; k < before.size(); ++k)
        collections_[k].records = std::move(before[k]);
      // apis/record_crud.go, recordDelete
      return validationError(
          "Failed to delete record. Make sure that the record is not part of a required "
          "relation reference.",
          {});
    }
    return {204, ""};
  }
  return error(404);
}

HttpResponse PocketBaseStandIn::routeCollections(const HttpRequest& req,
                                                 const std::vector<std::string>& segments) {
  // PocketBase v0.39.11 apis/collection.go: the whole group is behind RequireSuperuserAuth,
  // which answers a guest 401 (apis/middlewares.go requireAuth).
  if (!tokens_.accepts(req.header("Authorization"))) return error(401);
  if (segments.size() == 2) {
    if (req.method == "GET") return listCollections(req);
    if (req.method == "POST") return createCollection(req);
    return error(404);
  }
  Collection* c = collectionLocked(segments[2]);
  if (!c) return error(404);
  if (req.method == "GET") return answer(200, c->definition);
  if (req.method == "PATCH") return updateCollection(*c, req);
  return error(404);
}

HttpResponse PocketBaseStandIn::login(const HttpRequest& req) {
  auto body = parseObject(req.body);
  auto text = [&](std::string_view key) -> std::string {
    if (!body) return {};
    auto it = body->find(key);
    if (it == body->end() || !it->value().is_string()) return {};
    return std::string(it->value().get_string());
  };
  // Without a superuser set, superEmail_ is empty and must be refused by itself, or an empty
  // identity with an empty password would match.
  if (!body || superEmail_.empty() || text("identity") != superEmail_ ||
      text("password") != superPassword_)
    return answer(
        400, bj::object{
                 {"status", 400}, {"message", "Failed to authenticate."}, {"data", bj::object{}}});
  std::string now = nowText();
  bj::object record{{"id", SuperuserTokens::kRecordId},
                    {"collectionId", SuperuserTokens::kCollectionId},
                    {"collectionName", "_superusers"},
                    {"email", superEmail_},
                    {"emailVisibility", false},
                    {"verified", true},
                    {"created", now},
                    {"updated", now}};
  return answer(200, bj::object{{"token", tokens_.issue(tokenLifetime_, true)},
                                {"record", std::move(record)}});
}

// PocketBase v0.39.11 apis/record_crud.go: after the collection is found, a request without
// superuser auth on an action whose rule is null answers 403 "Only superusers can perform this
// action." (before the record itself is looked up); an empty rule is public. Rule expressions
// are not evaluated here: a non-empty rule also admits the superuser only.
std::optional<HttpResponse> PocketBaseStandIn::refuseGuestLocked(const Collection& c,
                                                                 const HttpRequest& req,
                                                                 bool oneRecord) const {
  std::string_view rule;
  if (req.method == "GET")
    rule = oneRecord ? "viewRule" : "listRule";
  else if (req.method == "POST" && !oneRecord)
    rule = "createRule";
  else if (req.method == "PATCH" && oneRecord)
    rule = "updateRule";
  else if (req.method == "DELETE" && oneRecord)
    rule = "deleteRule";
  else
    return std::nullopt;  // no such route: 404 follows
  // A rule of null and no rule at all both leave isPublic false; only an empty text opens the
  // action to guests.
  const bj::value* expression = c.definition.if_contains(rule);
  bool isPublic = expression && expression->is_string() && expression->get_string().empty();
  if (isPublic || tokens_.accepts(req.header("Authorization"))) return std::nullopt;
  return answer(403, bj::object{{"status", 403},
                                {"message", "Only superusers can perform this action."},
                                {"data", bj::object{}}});
}

HttpResponse PocketBaseStandIn::list(Collection& c, const HttpRequest& req) {
  if (auto it = failingLists_.find(c.schema.name); it != failingLists_.end())
    return error(it->second);
  auto invalid = [](std::string why) {
    return answer(400, bj::object{{"status", 400},
                                  {"message",
                                   "Something went wrong while processing your "
                                   "request. Invalid filter parameters: " +
                                       why},
                                  {"data", bj::object{}}});
  };
  auto known = [&](std::string_view name) {
    // Names such as @rowid are let through unchecked; a dotted name is judged by its first part,
    // so `meta.a` needs a field `meta`.
    if (name.starts_with("@")) return true;
    std::string_view head = name.substr(0, name.find('.'));
    return isRecordSystemKey(head) || c.schema.field(head) != nullptr;
  };
  // Decoded before it is measured, so %20 counts as one byte towards the limit.
  std::string filterText = queryParam(req.query, "filter");
  // tools/search/provider.go (v0.23.0 to v0.39.11), Exec: MaxFilterLength 3500 bytes, and
  // filter.go, buildParsedFilterExpr: DefaultFilterExprLimit 200 comparisons; both answered
  // by apis/record_crud.go, recordsList, as BadRequestError("", err).
  if (filterText.size() > kMaxFilterLength) return error(400);
  std::string why;
  auto filter = PocketBaseFilter::parse(filterText, why, escapes_);
  if (!filter) return invalid(why);
  if (filter->comparisons() > kMaxFilterExpressions) return error(400);
  std::vector<std::string> used;
  // matches() takes a missing field for an empty value, so a misspelt name would pass unnoticed
  // without this check.
  filter->collectFields(used);
  for (const auto& f : used)
    if (!known(f)) return invalid("unknown field \"" + f + "\"");

  struct SortKey {
    std::string field;
    bool descending;
  };
  std::vector<SortKey> sortKeys;
  std::string sort = queryParam(req.query, "sort");
  // "-created, name" gives created descending, then name ascending. An unencoded + arrives as a
  // blank from the query decoding and is trimmed, which also means ascending; empty keys between
  // commas are passed over.
  for (std::size_t pos = 0; pos < sort.size();) {
    std::size_t comma = sort.find(',', pos);
    std::string key =
        sort.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    pos = comma == std::string::npos ? sort.size() : comma + 1;
    while (!key.empty() && key.front() == ' ') key.erase(0, 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    bool descending = !key.empty() && key.front() == '-';
    if (!key.empty() && (key.front() == '-' || key.front() == '+')) key.erase(0, 1);
    if (key.empty()) continue;
    if (!known(key))
      return answer(400, bj::object{{"status", 400},
                                    {"message",
                                     "Something went wrong while processing your "
                                     "request. Invalid sort field \"" +
                                         key + "\"."},
                                    {"data", bj::object{}}});
    sortKeys.push_back({key, descending});
  }

  // Pointers into c.records, valid because list() holds the lock throughout and pageAnswer()
  // copies the rows it sends.
  std::vector<const Record*> matching;
  for (const auto& r : c.records) {
    if (filter->matches(r)) matching.push_back(&r);
  }
  // No ORDER BY unless asked (apis/record_crud.go, recordsList): the order is SQLite's plan,
  // which the stand-in stands in for by a fixed shuffle, the same for every request of one
  // stand-in, so that pages of one listing fit together as they do on a real server.
  shuffleLocked(matching);
  // "@rowid" sorts by insertion (tools/search/sort.go); the stand-in keeps records so.
  auto rowid = [&](const Record* r) { return r - c.records.data(); };
  if (!sortKeys.empty()) {
    // Stable, so records equal in all keys stay in shuffled order and pages fit together. Where a
    // value is missing or the types differ, the key decides nothing and the next one is tried.
    std::stable_sort(matching.begin(), matching.end(), [&](const Record* a, const Record* b) {
      for (const auto& k : sortKeys) {
        // The position in the vector, found by pointer distance, serves as the row id, because
        // insertLocked() appends.
        if (k.field == "@rowid") {
          if (rowid(a) != rowid(b)) return k.descending ? rowid(a) > rowid(b) : rowid(a) < rowid(b);
          continue;
        }
        const bj::value* x = a->if_contains(k.field);
        const bj::value* y = b->if_contains(k.field);
        if (!x || !y) continue;
        bool less = false, greater = false;
        if (x->is_number() && y->is_number()) {
          less = x->to_number<double>() < y->to_number<double>();
          greater = y->to_number<double>() < x->to_number<double>();
        } else if (x->is_string() && y->is_string()) {
          less = x->get_string() < y->get_string();
          greater = y->get_string() < x->get_string();
        } else if (x->is_bool() && y->is_bool()) {
          less = !x->get_bool() && y->get_bool();
          greater = x->get_bool() && !y->get_bool();
        }
        if (less || greater) return k.descending ? greater : less;
      }
      return false;
    });
  }
  return pageAnswer(req, matching, reportedTotal_);
}

HttpResponse PocketBaseStandIn::create(Collection& c, const HttpRequest& req) {
  auto body = parseObject(req.body);
  if (!body)
    return validationError("Failed to load the submitted data due to invalid formatting.", {});
  std::string id;
  if (auto it = body->find("id"); it != body->end()) {
    // PocketBase v0.39.11 core/field_text.go ValidatePlainValue: the id field's 15 characters
    // of ^[a-z0-9]+$; a taken id breaks the primary key, which core/record_model.go reports
    // through validators.NormalizeUniqueIndexError (core/validators/db.go) as not unique.
    const auto& given = it->value();
    std::string_view text = given.is_string() ? std::string_view(given.get_string()) : "";
    const char* code = nullptr;
    // Characters are checked before the length, so an id that breaks both rules is reported as a
    // bad format. A text that passes is ASCII, which makes its size in bytes its number of
    // characters.
    if (!given.is_string() || text.find_first_not_of(kIdAlphabet) != std::string_view::npos)
      code = "validation_invalid_format";
    else if (text.size() < kIdLength)
      code = "validation_min_text_constraint";
    else if (text.size() > kIdLength)
      code = "validation_max_text_constraint";
    else if (findLocked(c, std::string(text)))
      code = "validation_not_unique";
    if (code)
      return fieldError("Failed to create record.", "id", code,
                        std::string_view(code) == "validation_not_unique" ? "Value must be unique"
                                                                          : "Invalid value.");
    id = std::string(text);
  }
  Record r;
  // `r` has no id yet, so the unique check compares it with every stored record.
  if (auto refused = applyLocked(c, r, *body, true)) return *refused;
  if (!id.empty()) r["id"] = id;
  return answer(200, insertLocked(c, std::move(r)));
}

HttpResponse PocketBaseStandIn::update(Collection& c, const std::string& id,
                                       const HttpRequest& req) {
  Record* r = findLocked(c, id);
  if (!r) return error(404);
  auto body = parseObject(req.body);
  if (!body) return error(400);
  // apis/record_crud.go, recordUpdate, reads the record first ("eager fetch the record so that
  // the modifiers field values can be resolved"), outside any transaction, and the save writes
  // every field as read and changed (core/field_number.go, addValue: the stored value plus the
  // modifier, written as a number): overlapping raises can write the same sum.
  Record changed = *r;
  // Two raises of 1 that overlap here both copied 5 before the pause, so both store 6.
  raiseWindowLocked(*body);
  // Looked up again: during the pause the record may have been deleted or moved by another
  // request.
  if (!(r = findLocked(c, id))) return error(404);
  // Works on the copy, so a refused update leaves the stored record as it was.
  if (auto refused = applyLocked(c, changed, *body, false)) return *refused;
  *r = std::move(changed);
  return answer(200, *r);
}

// Puts a request's fields into `r` and checks the outcome; an answer means refusal and nothing
// means `r` may be stored. `r` is changed even on refusal, so callers pass a record that is not
// stored yet. Storing it, and the id, is left to them.
std::optional<HttpResponse> PocketBaseStandIn::applyLocked(Collection& c, Record& r,
                                                           const bj::object& body, bool creating) {
  if (creating) {
    for (const auto& f : c.schema.fields) {
      if (f.name != "id") r[f.name] = emptyOf(f.type);
    }
  }
  for (const auto& kv : body) {
    std::string_view key = kv.key();
    if (key == "id") continue;
    char modifier = 0;
    // {"views+": 2} on a stored 5 gives 7. On create the field starts from its empty value, so the
    // result is 2. The suffix goes before the schema lookup, as the field is named `views`.
    if (!key.empty() && (key.back() == '+' || key.back() == '-')) {
      modifier = key.back();
      key.remove_suffix(1);
    }
    const pocketbase::SchemaField* f = c.schema.field(key);
    if (!f || f->type == "autodate") continue;  // not a field a request may set
    if (modifier) {
      // A modifier on a field of another type changes nothing and raises no error.
      if (f->type != "number") continue;
      double now = toDouble(r[key]);
      double by = toDouble(kv.value());
      r[key] = number(modifier == '+' ? now + by : now - by);
      continue;
    }
    r[key] = f->type == "relation" ? relationValue(kv.value()) : castTo(f->type, kv.value());
  }
  std::string now = nowText();
  for (const auto& f : c.schema.fields) {
    if (f.type != "autodate") continue;
    bool onCreate = f.definition.contains("onCreate") && f.definition.at("onCreate").is_bool() &&
                    f.definition.at("onCreate").get_bool();
    bool onUpdate = f.definition.contains("onUpdate") && f.definition.at("onUpdate").is_bool() &&
                    f.definition.at("onUpdate").get_bool();
    // One `now` serves all autodate fields, so those set by the same request hold equal times.
    if ((creating && onCreate) || (!creating && onUpdate)) r[f.name] = now;
  }

  bj::object invalid = fieldErrors(c.schema, r);
  // On the same field a relation error replaces the one from fieldErrors().
  for (auto& [field, why] : relationErrorsLocked(c, r)) invalid[field] = std::move(why);
  if (!invalid.empty())
    return validationError(creating ? "Failed to create record." : "Failed to update record.",
                           std::move(invalid));

  const bj::value* self = r.if_contains("id");
  // A unique index is broken when all its columns equal those of another record; one differing
  // column is enough to pass. Empty values count like others, so two records with "" in the column
  // clash.
  for (const auto& idx : c.schema.indexes) {
    if (!idx.unique) continue;
    for (const auto& other : c.records) {
      // An updated record is still in c.records in its old form and must not clash with itself.
      if (self && other.at("id") == *self) continue;
      bool same = true;
      for (const auto& column : idx.columns) {
        const bj::value* a = r.if_contains(column);
        const bj::value* b = other.if_contains(column);
        same = same && a && b && sameValue(*a, *b);
      }
      if (!same) continue;
      bj::object data;
      for (const auto& column : idx.columns)
        data[column] =
            bj::object{{"code", "validation_not_unique"}, {"message", "Value must be unique."}};
      return validationError(creating ? "Failed to create record." : "Failed to update record.",
                             std::move(data));
    }
  }
  return std::nullopt;
}

HttpResponse PocketBaseStandIn::listCollections(const HttpRequest& req) {
  std::vector<const bj::object*> all;
  for (const auto& c : collections_) all.push_back(&c.definition);
  // The false total set for record lists does not apply to collections.
  return pageAnswer(req, all, std::nullopt);
}

HttpResponse PocketBaseStandIn::createCollection(const HttpRequest& req) {
  auto body = parseObject(req.body);
  if (!body) return validationError("An error occurred while loading the submitted data.", {});
  // collectionLocked() also compares ids, so a name equal to another collection's id is refused
  // too.
  if (auto name = body->find("name"); name != body->end() && name->value().is_string() &&
                                      collectionLocked(std::string(name->value().get_string())))
    return fieldError("Failed to create collection.", "name", "validation_collection_name_exists",
                      "Collection name must be unique (case insensitive).");
  if (auto why = defineLocked(std::move(*body)))
    return validationError("Failed to create collection. " + *why, {});
  return answer(200, collections_.back().definition);
}

HttpResponse PocketBaseStandIn::updateCollection(Collection& c, const HttpRequest& req) {
  auto body = parseObject(req.body);
  if (!body) return validationError("An error occurred while loading the submitted data.", {});
  // Changes are made to a copy and checked there; c.schema stays the old one for now, because the
  // code below compares old and new fields.
  bj::object definition = c.definition;
  for (const auto& kv : *body) {
    if (kv.key() == "id" || kv.key() == "name") continue;
    // Whole members are replaced, not merged: a sent `fields` list without an existing field
    // removes that field.
    definition[kv.key()] = kv.value();
  }
  // Keep field ids; a new field gets its own. A field may not change its type.
  if (auto* fields = definition.if_contains("fields"); fields && fields->is_array()) {
    for (auto& f : fields->get_array()) {
      if (!f.is_object()) continue;
      auto& fo = f.get_object();
      const bj::value* fid = fo.if_contains("id");
      const bj::value* type = fo.if_contains("type");
      const bj::value* name = fo.if_contains("name");
      if (fid && fid->is_string()) {
        for (const auto& old : c.schema.fields) {
          if (old.definition.contains("id") && old.definition.at("id") == *fid && type &&
              *type != bj::value(old.type))
            return fieldError("Failed to update collection.", "fields",
                              "validation_field_type_change",
                              "The type of a field cannot be changed.");
        }
      } else if (type && type->is_string() && name && name->is_string()) {
        fo["id"] = fieldId(type->get_string(), c.schema.name, name->get_string());
      }
    }
  }
  auto parsed = pocketbase::parseCollection(definition);
  if (!parsed)
    return validationError("Failed to update collection. " + parsed.error().message(), {});
  if (auto missing = missingRelationTargetLocked(*parsed))
    return validationError("Failed to update collection. " + *missing, {});
  // core/collection_record_table_sync.go matches fields by id: a kept field keeps its values
  // (under its new name when renamed), a removed field's values go, a new field gets its empty
  // value.
  auto idOf = [](const pocketbase::SchemaField& f) {
    const bj::value* v = f.definition.if_contains("id");
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
  };
  for (auto& r : c.records) {
    // These two are not schema fields, so the loop below would lose them.
    Record next{{"collectionId", r.at("collectionId")}, {"collectionName", r.at("collectionName")}};
    for (const auto& f : parsed->fields) {
      const pocketbase::SchemaField* was = nullptr;
      for (const auto& old : c.schema.fields)
        if (!idOf(f).empty() && idOf(old) == idOf(f)) was = &old;
      // For a field renamed from `title` to `name`, `was` is the old field: the value is read
      // under `title` and stored under `name`. The id is carried over by name.
      if (f.name == "id" || (was && r.contains(was->name)))
        next[f.name] = r.at(f.name == "id" ? "id" : was->name);
      else
        next[f.name] = f.type == "autodate" ? bj::value(bj::string(nowText())) : emptyOf(f.type);
    }
    r = std::move(next);
  }
  for (const auto& idx : parsed->indexes) {
    if (!idx.unique) continue;
    for (std::size_t i = 0; i < c.records.size(); ++i) {
      for (std::size_t j = i + 1; j < c.records.size(); ++j) {
        bool same = true;
        for (const auto& column : idx.columns)
          same = same && sameValue(c.records[i].at(column), c.records[j].at(column));
        if (same)
          return fieldError("Failed to update collection.", "indexes", "validation_invalid_index",
                            "The index cannot be created: the records break it.");
      }
    }
  }
  c.schema = std::move(*parsed);
  c.definition = std::move(definition);
  return answer(200, c.definition);
}

// Completes a definition with ids, type, id field and index list, checks it and adds the
// collection; the text returned is the reason for a refusal. The constructor and
// createCollection() both use it, so bundled and requested collections pass the same checks.
std::optional<std::string> PocketBaseStandIn::defineLocked(bj::object definition) {
  auto* name = definition.if_contains("name");
  if (!name || !name->is_string() || name->get_string().empty()) return "missing name";
  // Copied, as `name` points into the definition and inserting members below may move them.
  std::string collectionName(name->get_string());
  if (!definition.contains("id")) definition["id"] = collectionId(collectionName);
  if (!definition.contains("type")) definition["type"] = "base";
  // Indexing adds the member as null when it is absent, and the next line turns that into a list.
  // The reference holds until another member is inserted, as with `indexes` below.
  auto& fields = definition["fields"];
  if (!fields.is_array()) fields = bj::array();
  bool hasId = false;
  for (auto& f : fields.get_array()) {
    if (!f.is_object()) continue;
    auto& fo = f.get_object();
    const bj::value* fname = fo.if_contains("name");
    hasId = hasId || (fname && *fname == "id");
    if (!fo.contains("id") && fo.contains("type") && fname && fname->is_string() &&
        fo.at("type").is_string())
      fo["id"] = fieldId(fo.at("type").get_string(), collectionName, fname->get_string());
  }
  if (!hasId) fields.get_array().insert(fields.get_array().begin(), idFieldDefinition());
  if (!definition.contains("indexes")) definition["indexes"] = bj::array();
  auto parsed = pocketbase::parseCollection(definition);
  if (!parsed) return parsed.error().message();
  for (const auto& idx : parsed->indexes)
    if (idx.table != collectionName) return "index " + idx.name + " is on another table";
  if (auto missing = missingRelationTargetLocked(*parsed)) return missing;
  Collection c;
  c.id = std::string(definition.at("id").as_string());
  c.schema = std::move(*parsed);
  c.definition = std::move(definition);
  collections_.push_back(std::move(c));
  return std::nullopt;
}

// Lets go of the request's lock for the set time so that other requests can run in between. The
// lock is released even when the window is 0, so callers look up records again. Inside a batch, or
// on a thread that handles no request, it does nothing.
void PocketBaseStandIn::raceWindowLocked() {
  if (tInBatch || !tHeld) return;
  const auto window = raceWindow_;
  tHeld->unlock();
  std::this_thread::sleep_for(window);
  tHeld->lock();
}

void PocketBaseStandIn::raiseWindowLocked(const bj::object& body) {
  for (const auto& kv : body) {
    std::string_view key = kv.key();
    // The first raising key is enough: the window opens once per request, however many such keys
    // there are.
    if (key.ends_with('+') || key.ends_with('-')) return raceWindowLocked();
  }
}

// Sorts by a hash of the id, which depends on nothing else: two records keep their relative order
// whatever filter or page is asked for. Records without an id share the start value and keep their
// insertion order.
void PocketBaseStandIn::shuffleLocked(std::vector<const Record*>& records) const {
  auto place = [](const Record* r) {
    std::uint64_t h = 0x9e3779b97f4a7c15ull;  // FNV-1a of the id from a fixed start
    if (const auto* id = r->if_contains("id"); id && id->is_string())
      for (unsigned char ch : id->get_string()) h = (h ^ ch) * 1099511628211ull;
    return h;
  };
  std::stable_sort(records.begin(), records.end(),
                   [&](const Record* a, const Record* b) { return place(a) < place(b); });
}

// Runs the inner requests one after another through route() with the lock held throughout. It
// checks no token itself: each inner request carries the outer headers, and route() judges it by
// them. The first failure ends the loop and puts all records back.
HttpResponse PocketBaseStandIn::batch(const HttpRequest& req) {
  // apis/batch.go (v0.23.0 to v0.39.11), batchTransaction: refused unless the settings enable
  // batch requests; the requests run in one transaction (core/db_tx.go, RunInTransaction on the
  // single writing connection), all or none; the answers in order as {"status", "body"}.
  // The body is bounded by maxBodySize (0: 128 << 20); more requests than maxRequests are
  // refused as invalid data, each request's failure carries that request's own answer.
  if (!batch_.enabled || batch_.maxRequests <= 0)
    return answer(403, bj::object{{"status", 403},
                                  {"message", "Batch requests are not allowed."},
                                  {"data", bj::object{}}});
  const std::int64_t maxBody =
      batch_.maxBodySize > 0 ? batch_.maxBodySize : pocketbase::kBatchMaxBodyBytes;
  if (std::ssize(req.body) > maxBody) return tooLarge();
  auto body = parseObject(req.body);
  const bj::value* requests = body ? body->if_contains("requests") : nullptr;
  if (!requests || !requests->is_array()) return validationError("Invalid batch request data.", {});
  if (std::ssize(requests->get_array()) > batch_.maxRequests)
    return validationError(
        "Invalid batch request data.",
        bj::object{
            {"requests", bj::object{{"code", "validation_length_too_long"},
                                    {"message", "The length must be no more than " +
                                                    std::to_string(batch_.maxRequests) + "."}}}});
  // Records alone are enough, since the check below admits no request that changes a collection's
  // definition.
  std::vector<std::vector<Record>> before;  // for the rollback of a failed batch
  for (const auto& c : collections_) before.push_back(c.records);
  bj::array results;
  tInBatch = true;
  for (std::size_t i = 0; i < requests->get_array().size(); ++i) {
    const bj::value& item = requests->get_array()[i];
    const bj::object* o = item.is_object() ? &item.get_object() : nullptr;
    auto text = [&](std::string_view key) {
      const bj::value* v = o ? o->if_contains(key) : nullptr;
      return v && v->is_string() ? std::string(v->get_string()) : std::string();
    };
    HttpRequest sub{text("method"), text("url"), "", req.headers, ""};
    if (auto q = sub.path.find('?'); q != std::string::npos) {
      sub.query = sub.path.substr(q + 1);
      sub.path.resize(q);
    }
    if (const bj::value* b = o ? o->if_contains("body") : nullptr) sub.body = jsonText(*b);
    std::vector<std::string> segments = pathSegments(sub.path);
    bool record = segments.size() >= 4 && segments[0] == "api" && segments[1] == "collections" &&
                  segments[3] == "records" && sub.method != "GET";
    // A fault set for a record route fails that request inside the batch.
    std::optional<HttpResponse> fault;
    // handle() has matched its rules against the batch's own path, so faults for inner paths are
    // looked up here; a fault also keeps the request from being applied.
    if (record) fault = faultLocked(sub.method, sub.path);
    // A GET or a path outside the records answers 400 and so fails the whole batch.
    HttpResponse res = fault ? *fault : record ? route(sub, segments) : error(400);
    if (res.status >= 400) {
      // The flag belongs to the thread, which goes on to serve later requests of its connection,
      // so both exits clear it.
      tInBatch = false;
      for (std::size_t k = 0; k < before.size(); ++k)
        collections_[k].records = std::move(before[k]);
      // parse() throws on text that is not JSON, so a body given to answerNext() for an inner
      // request has to be JSON.
      bj::object failed{{"code", "batch_request_failed"},
                        {"message", "Batch request failed."},
                        {"response", bj::parse(res.body)}};
      // The failure is keyed by position: a refused third request appears under "2".
      return validationError(
          "Batch transaction failed.",
          bj::object{{"requests", bj::object{{std::to_string(i), std::move(failed)}}}});
    }
    // A delete answers 204 without a body, which becomes null here.
    results.push_back(bj::object{{"status", res.status},
                                 {"body", res.body.empty() ? bj::value() : bj::parse(res.body)}});
  }
  tInBatch = false;
  return answer(200, results);
}

HttpResponse PocketBaseStandIn::settings(const HttpRequest& req) {
  // apis/settings.go: superusers only; core/settings_model.go, BatchConfig: off by default,
  // maxRequests 50, timeout 3 seconds, maxBodySize 0. Only the batch settings are kept here.
  if (!tokens_.accepts(req.header("Authorization"))) return error(401);
  if (req.method == "PATCH") {
    auto body = parseObject(req.body);
    if (!body) return validationError("An error occurred while loading the submitted data.", {});
    if (const auto* b = body->if_contains("batch"); b && b->is_object()) {
      const auto& o = b->get_object();
      // Checked as a copy, so a refused change leaves the settings in force untouched. Members
      // that are absent or of the wrong type keep their value: {"enabled": true} alone leaves
      // maxRequests as it was.
      BatchSettings next = batch_;
      if (const auto* v = o.if_contains("enabled"); v && v->is_bool()) next.enabled = v->get_bool();
      auto number = [&](std::string_view key, std::int64_t& into) {
        if (const auto* v = o.if_contains(key); v && v->is_number())
          into = v->to_number<std::int64_t>();
      };
      number("maxRequests", next.maxRequests);
      number("timeout", next.timeout);
      number("maxBodySize", next.maxBodySize);
      // BatchConfig.Validate: maxRequests and timeout required while enabled, none negative.
      if ((next.enabled && (next.maxRequests <= 0 || next.timeout <= 0)) || next.maxRequests < 0 ||
          next.timeout < 0 || next.maxBodySize < 0)
        return validationError("An error occurred while saving the new settings.", {});
      batch_ = next;
    }
  } else if (req.method != "GET") {
    return error(404);
  }
  return answer(200, bj::object{{"batch", bj::object{{"enabled", batch_.enabled},
                                                     {"maxRequests", batch_.maxRequests},
                                                     {"timeout", batch_.timeout},
                                                     {"maxBodySize", batch_.maxBodySize}}}});
}

// Adds the record without checking it, making an id if it has none, and gives back a copy. The
// collection's id and name overwrite what the caller put there. Appending may move the stored
// records, so Record pointers taken earlier are no longer valid.
PocketBaseStandIn::Record PocketBaseStandIn::insertLocked(Collection& c, Record r) {
  std::string id;
  if (auto it = r.find("id"); it != r.end() && it->value().is_string())
    id = std::string(it->value().get_string());
  if (id.empty()) id = newIdLocked(c);
  r["id"] = id;
  r["collectionId"] = c.id;
  r["collectionName"] = c.schema.name;
  c.records.push_back(r);
  return r;
}

PocketBaseStandIn::Collection* PocketBaseStandIn::collectionLocked(const std::string& idOrName) {
  for (auto& c : collections_)
    if (c.schema.name == idOrName || c.id == idOrName) return &c;
  return nullptr;
}

// at() throws for a record without an id, which insertLocked() rules out. The pointer is good
// until records are added or removed or the lock is let go.
PocketBaseStandIn::Record* PocketBaseStandIn::findLocked(Collection& c, const std::string& id) {
  for (auto& r : c.records) {
    if (r.at("id").as_string() == id) return &r;
  }
  return nullptr;
}

// Draws again until the id is free in this collection; the same id may occur in another one.
std::string PocketBaseStandIn::newIdLocked(Collection& c) {
  for (;;) {
    std::string id;
    for (std::size_t i = 0; i < kIdLength; ++i) id += kIdAlphabet[rng_() % kIdAlphabet.size()];
    if (!findLocked(c, id)) return id;
  }
}

}  // namespace support
