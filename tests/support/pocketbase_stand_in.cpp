#include "support/pocketbase_stand_in.h"

#include <boost/json/parse.hpp>
#include <charconv>
#include <ctime>

#include "internal/platform/json.h"
#include "support/pocketbase_filter.h"

namespace support {

namespace bj = boost::json;

namespace {

constexpr std::string_view kIdAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kIdLength = 15;
constexpr std::int64_t kDefaultPerPage = 30;
constexpr std::int64_t kMaxPerPage = 1000;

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
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms % 1000));
  return buf;
}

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

HttpResponse error(int status) {
  return {status, PocketBaseStandIn::errorBody(status)};
}

std::optional<bj::object> parseObject(std::string_view body) {
  boost::system::error_code ec;
  bj::value v = bj::parse(body, ec);
  if (ec || !v.is_object()) return std::nullopt;
  return std::move(v.get_object());
}

std::int64_t intParam(const std::string& text, std::int64_t fallback) {
  std::int64_t n = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) return fallback;
  return n;
}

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

// Fields that the server sets and a create or update cannot change.
bool isSystemField(std::string_view key) {
  return key == "id" || key == "collectionId" || key == "collectionName" || key == "created" ||
         key == "updated";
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

bj::value RecordedRequest::json() const {
  boost::system::error_code ec;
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

PocketBaseStandIn::PocketBaseStandIn()
    : server_(std::make_unique<LoopbackHttpServer>(
          [this](const HttpRequest& req) { return handle(req); })) {}

PocketBaseStandIn::~PocketBaseStandIn() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  stopCv_.notify_all();
  server_->stop();
}

PocketBaseStandIn::Record PocketBaseStandIn::seed(const std::string& collection, Record fields) {
  std::lock_guard lock(mu_);
  return insertLocked(collection, std::move(fields));
}

std::vector<PocketBaseStandIn::Record> PocketBaseStandIn::records(
    const std::string& collection) const {
  std::lock_guard lock(mu_);
  auto it = collections_.find(collection);
  return it == collections_.end() ? std::vector<Record>() : it->second;
}

std::optional<PocketBaseStandIn::Record> PocketBaseStandIn::record(const std::string& collection,
                                                                   const std::string& id) const {
  std::lock_guard lock(mu_);
  auto it = collections_.find(collection);
  if (it == collections_.end()) return std::nullopt;
  for (const auto& r : it->second) {
    if (r.at("id").as_string() == id) return r;
  }
  return std::nullopt;
}

void PocketBaseStandIn::setDefaults(const std::string& collection, Record defaults) {
  std::lock_guard lock(mu_);
  defaults_[collection] = std::move(defaults);
}

void PocketBaseStandIn::requireToken(const std::string& token) {
  std::lock_guard lock(mu_);
  tokenRequired_ = true;
  acceptedTokens_.insert(token);
}

void PocketBaseStandIn::revokeTokens() {
  std::lock_guard lock(mu_);
  acceptedTokens_.clear();
}

void PocketBaseStandIn::setSuperuser(std::string email, std::string password, std::string token) {
  std::lock_guard lock(mu_);
  superEmail_ = std::move(email);
  superPassword_ = std::move(password);
  superToken_ = std::move(token);
}

void PocketBaseStandIn::answerNext(int count, int status, std::string body,
                                   std::string pathPrefix) {
  std::lock_guard lock(mu_);
  if (body.empty()) body = errorBody(status);
  faults_.push_back({count, status, std::move(body), std::move(pathPrefix)});
}

void PocketBaseStandIn::failList(const std::string& collection, int status) {
  std::lock_guard lock(mu_);
  failingLists_[collection] = status;
}

void PocketBaseStandIn::setDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mu_);
  delay_ = delay;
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

HttpResponse PocketBaseStandIn::handle(const HttpRequest& req) {
  std::unique_lock lock(mu_);
  RecordedRequest rec{req.method,
                      req.path,
                      req.query,
                      req.body,
                      req.header("Authorization"),
                      req.hasHeader("Authorization"),
                      req.headers};
  log_.push_back(std::move(rec));
  if (delay_.count() > 0) stopCv_.wait_for(lock, delay_, [this] { return stopping_; });

  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (req.path.starts_with(it->pathPrefix)) {
      HttpResponse res{it->status, it->body};
      if (--it->count <= 0) faults_.erase(it);
      return res;
    }
  }

  std::vector<std::string> segments;
  std::string_view path = req.path;
  if (path.starts_with("/")) path.remove_prefix(1);
  while (true) {
    std::size_t slash = path.find('/');
    segments.push_back(percentDecode(path.substr(0, slash), false));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return route(req, segments);
}

HttpResponse PocketBaseStandIn::route(const HttpRequest& req,
                                      const std::vector<std::string>& segments) {
  bool isCollection = segments.size() >= 3 && segments[0] == "api" && segments[1] == "collections";
  if (isCollection && segments.size() == 4 && segments[2] == "_superusers" &&
      segments[3] == "auth-with-password" && req.method == "POST")
    return login(req);
  if (!isCollection || segments.size() < 4 || segments.size() > 5 || segments[3] != "records")
    return error(404);
  if (tokenRequired_ && !acceptedTokens_.contains(req.header("Authorization"))) return error(401);

  const std::string& collection = segments[2];
  if (segments.size() == 4) {
    if (req.method == "GET") return list(collection, req);
    if (req.method == "POST") return create(collection, req);
    return error(404);
  }
  const std::string& id = segments[4];
  if (req.method == "PATCH") return update(collection, id, req);
  Record* r = findLocked(collection, id);
  if (!r) return error(404);
  if (req.method == "GET") return answer(200, *r);
  if (req.method == "DELETE") {
    auto& list = collections_[collection];
    list.erase(list.begin() + (r - list.data()));
    return {204, ""};
  }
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
  if (!body || superEmail_.empty() || text("identity") != superEmail_ ||
      text("password") != superPassword_)
    return answer(
        400, bj::object{
                 {"status", 400}, {"message", "Failed to authenticate."}, {"data", bj::object{}}});
  acceptedTokens_.insert(superToken_);
  std::string now = nowText();
  bj::object record{{"id", "superuser000001"},
                    {"collectionId", collectionId("_superusers")},
                    {"collectionName", "_superusers"},
                    {"email", superEmail_},
                    {"emailVisibility", false},
                    {"verified", true},
                    {"created", now},
                    {"updated", now}};
  return answer(200, bj::object{{"token", superToken_}, {"record", std::move(record)}});
}

HttpResponse PocketBaseStandIn::list(const std::string& collection, const HttpRequest& req) {
  if (auto it = failingLists_.find(collection); it != failingLists_.end()) return error(it->second);
  std::string why;
  auto filter = PocketBaseFilter::parse(queryParam(req.query, "filter"), why);
  if (!filter)
    return answer(400, bj::object{{"status", 400},
                                  {"message", "Invalid filter parameters: " + why},
                                  {"data", bj::object{}}});
  std::int64_t page = std::max<std::int64_t>(1, intParam(queryParam(req.query, "page"), 1));
  std::int64_t perPage = intParam(queryParam(req.query, "perPage"), kDefaultPerPage);
  if (perPage <= 0) perPage = kDefaultPerPage;
  perPage = std::min(perPage, kMaxPerPage);

  std::vector<const Record*> matching;
  for (const auto& r : collections_[collection]) {
    if (filter->matches(r)) matching.push_back(&r);
  }
  bj::array items;
  std::int64_t total = static_cast<std::int64_t>(matching.size());
  for (std::int64_t i = (page - 1) * perPage; i < total && i < page * perPage; ++i)
    items.push_back(*matching[static_cast<std::size_t>(i)]);
  if (reportedTotal_) total = *reportedTotal_;
  return answer(200, bj::object{{"page", page},
                                {"perPage", perPage},
                                {"totalItems", total},
                                {"totalPages", (total + perPage - 1) / perPage},
                                {"items", std::move(items)}});
}

HttpResponse PocketBaseStandIn::create(const std::string& collection, const HttpRequest& req) {
  auto body = parseObject(req.body);
  if (!body)
    return answer(400, bj::object{{"status", 400},
                                  {"message",
                                   "Failed to load the submitted data due to invalid "
                                   "formatting."},
                                  {"data", bj::object{}}});
  if (auto it = body->find("id"); it != body->end()) {
    const auto& id = it->value();
    if (!id.is_string() || id.get_string().size() != kIdLength ||
        findLocked(collection, std::string(id.get_string())))
      return answer(400, bj::object{{"status", 400},
                                    {"message", "Failed to create record."},
                                    {"data", bj::object{{"id", "invalid"}}}});
  }
  return answer(200, insertLocked(collection, std::move(*body)));
}

HttpResponse PocketBaseStandIn::update(const std::string& collection, const std::string& id,
                                       const HttpRequest& req) {
  Record* r = findLocked(collection, id);
  if (!r) return error(404);
  auto body = parseObject(req.body);
  if (!body) return error(400);
  for (const auto& kv : *body) {
    if (!isSystemField(kv.key())) (*r)[kv.key()] = kv.value();
  }
  (*r)["updated"] = nowText();
  return answer(200, *r);
}

PocketBaseStandIn::Record PocketBaseStandIn::insertLocked(const std::string& collection,
                                                          Record fields) {
  Record r;
  if (auto it = defaults_.find(collection); it != defaults_.end()) r = it->second;
  std::string id;
  for (const auto& kv : fields) {
    if (kv.key() == "id" && kv.value().is_string())
      id = std::string(kv.value().get_string());
    else if (!isSystemField(kv.key()))
      r[kv.key()] = kv.value();
  }
  if (id.empty()) id = newIdLocked(collection);
  std::string now = nowText();
  r["id"] = id;
  r["collectionId"] = collectionId(collection);
  r["collectionName"] = collection;
  r["created"] = now;
  r["updated"] = now;
  collections_[collection].push_back(r);
  return r;
}

PocketBaseStandIn::Record* PocketBaseStandIn::findLocked(const std::string& collection,
                                                         const std::string& id) {
  auto it = collections_.find(collection);
  if (it == collections_.end()) return nullptr;
  for (auto& r : it->second) {
    if (r.at("id").as_string() == id) return &r;
  }
  return nullptr;
}

std::string PocketBaseStandIn::newIdLocked(const std::string& collection) {
  for (;;) {
    std::string id;
    for (std::size_t i = 0; i < kIdLength; ++i) id += kIdAlphabet[rng_() % kIdAlphabet.size()];
    if (!findLocked(collection, id)) return id;
  }
}

}  // namespace support
