#pragma once

// A stand-in for the translation API inside the test process: an HTTP server on a loopback
// port that answers signed GETs of /api/trans/vip/translate as the provider does (one
// trans_result entry per line of q), checks every signature, records what it was sent, and
// can be told to answer otherwise.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/crypto.h"
#include "internal/platform/http.h"
#include "internal/platform/json.h"
#include "internal/server/server.h"

namespace testutil {

class FakeTranslator {
 public:
  static constexpr const char* kAppID = "20240101000000001";
  static constexpr const char* kSecret = "s3cr3t-K3y-never-shown";

  struct Seen {
    std::string method;
    std::string path;
    std::string rawQuery;
    std::vector<std::pair<std::string, std::string>> params;  // decoded, in order
    bool signatureOK = false;

    std::string param(std::string_view name) const {
      for (const auto& [k, v] : params)
        if (k == name) return v;
      return "";
    }
  };
  struct Answer {
    int status = 200;
    std::string body;
  };
  // Computes the answer to one request.
  using Responder = std::function<Answer(const Seen&)>;

  FakeTranslator() : server_(std::make_unique<server::Server>(handler())) {
    (void)server_->listen("127.0.0.1:0");
    server_->start();
  }
  ~FakeTranslator() { server_->stop(); }

  std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }

  // English known to the stand-in; other lines translate to "EN:" and the line.
  void learn(const std::string& zh, const std::string& en) {
    std::lock_guard lock(mu_);
    dictionary_[zh] = en;
  }
  void respond(Responder r) {
    std::lock_guard lock(mu_);
    responder_ = std::move(r);
  }
  void respondWith(int status, std::string body) {
    respond([status, body](const Seen&) { return Answer{status, body}; });
  }

  std::vector<Seen> seen() const {
    std::lock_guard lock(mu_);
    return seen_;
  }
  // The q of every request, in order.
  std::vector<std::string> queries() const {
    std::vector<std::string> out;
    for (const auto& s : seen()) out.push_back(s.param("q"));
    return out;
  }

  // The provider's answer to `q` with the dictionary of this stand-in.
  Answer translateLines(const std::string& q) const {
    std::lock_guard lock(mu_);
    platform::json::bj::array results;
    std::size_t start = 0;
    for (;;) {
      std::size_t end = q.find('\n', start);
      std::string line = q.substr(start, end == std::string::npos ? end : end - start);
      platform::json::bj::object r;
      r["src"] = line;
      auto known = dictionary_.find(line);
      r["dst"] = known != dictionary_.end() ? known->second : "EN:" + line;
      results.push_back(std::move(r));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    platform::json::bj::object o;
    o["from"] = "zh";
    o["to"] = "en";
    o["trans_result"] = std::move(results);
    return {200, *platform::json::toText(o)};
  }

  static std::string decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '+') {
        out += ' ';
      } else if (s[i] == '%' && i + 2 < s.size()) {
        out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
        i += 2;
      } else {
        out += s[i];
      }
    }
    return out;
  }

 private:
  platform::http::Handler handler() {
    return [this](platform::http::Request& r, platform::http::Response& w) {
      Seen s;
      s.method = r.method;
      s.path = r.path;
      s.rawQuery = r.rawQuery;
      std::string_view q = s.rawQuery;
      while (!q.empty()) {
        auto amp = q.find('&');
        std::string_view pair = q.substr(0, amp);
        auto eq = pair.find('=');
        s.params.emplace_back(decode(pair.substr(0, eq)),
                              eq == std::string_view::npos ? "" : decode(pair.substr(eq + 1)));
        if (amp == std::string_view::npos) break;
        q.remove_prefix(amp + 1);
      }
      s.signatureOK = s.param("sign") == platform::crypto::md5Hex(s.param("appid") + s.param("q") +
                                                                  s.param("salt") + kSecret);
      Responder respond;
      {
        std::lock_guard lock(mu_);
        seen_.push_back(s);
        respond = responder_;
      }
      Answer a;
      if (respond)
        a = respond(s);
      else if (!s.signatureOK)
        a = {200, R"({"error_code":"54001","error_msg":"Invalid Sign"})"};
      else
        a = translateLines(s.param("q"));
      w.status = a.status;
      w.headers.set("Content-Type", "application/json");
      w.body = std::move(a.body);
    };
  }

  mutable std::mutex mu_;
  std::map<std::string, std::string> dictionary_;
  Responder responder_;
  std::vector<Seen> seen_;
  std::unique_ptr<server::Server> server_;
};

}  // namespace testutil
