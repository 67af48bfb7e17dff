#include "api/client.h"

#include <curl/curl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "internal/platform/json.h"

namespace apitest {

namespace {

std::size_t collect(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

void record(const std::string& method, const std::string& target, const Reply& reply) {
  static std::mutex mu;
  platform::json::bj::object line;
  line.emplace("method", method);
  line.emplace("target", target);
  line.emplace("status", reply.status);
  line.emplace("contentType", reply.contentType);
  line.emplace("body", reply.body);
  std::string text;
  if (!platform::json::write(text, line)) return;
  const std::filesystem::path dir = API_ANSWERS_DIR;
  std::lock_guard lock(mu);
  std::filesystem::create_directories(dir);
  std::ofstream(dir / ("answers-" + std::to_string(getpid()) + ".jsonl"), std::ios::app)
      << text << '\n';
}

}  // namespace

Reply send(unsigned short port, const std::string& method, const std::string& target,
           const std::string& body, const std::vector<std::string>& headers) {
  Reply reply;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return reply;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + target;
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (!body.empty()) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  if (list != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  if (curl_easy_perform(curl) == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    const char* type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    if (type != nullptr) reply.contentType = type;
    record(method, target, reply);
  }
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return reply;
}

}  // namespace apitest
