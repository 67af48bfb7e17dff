/*
 * Performs one HTTP request on a fresh libcurl handle and returns its status, headers and body,
 * logging the completed exchange for later checks. `send` gives libcurl two callbacks that fill
 * the reply while the transfer runs: collect for the body, collectHeader for the header lines. The
 * status is read after a successful transfer, and only then does `record` append the exchange to
 * the process's answers file. A mutex in `record` keeps that file in order when tests send from
 * several threads.
 */
#include "api/client.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "internal/platform/json.h"
#include "support/captcha_code.h"

namespace apitest {

namespace {

// libcurl takes a return value other than the byte count it offered as an error and aborts the
// transfer, hence size * n here and in collectHeader.
std::size_t collect(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// Keeps the header fields of the last answer (a new status line starts over).
std::size_t collectHeader(char* data, std::size_t size, std::size_t n, void* out) {
  auto& headers = *static_cast<std::vector<std::pair<std::string, std::string>>*>(out);
  std::string_view line(data, size * n);
  // An interim answer such as 100 Continue has a status line of its own, so clearing here leaves
  // the final answer's fields.
  if (line.starts_with("HTTP/")) headers.clear();
  std::size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' '))
      value.remove_suffix(1);
    headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return size * n;
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts are needed because std::tolower is undefined for negative char values.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

void record(const std::string& method, const std::string& target, const std::string& body,
            const Reply& reply) {
  static std::mutex mu;
  platform::json::bj::object line;
  line.emplace("method", method);
  line.emplace("target", target);
  line.emplace("requestBody", body);
  line.emplace("status", reply.status);
  line.emplace("contentType", reply.header("Content-Type"));
  line.emplace("body", reply.body);
  std::string text;
  if (!platform::json::write(text, line)) return;
  const std::filesystem::path dir = API_ANSWERS_DIR;
  // Held from here to the end, so lines of concurrent clients do not mix; the pid in the file name
  // separates processes.
  std::lock_guard lock(mu);
  std::filesystem::create_directories(dir);
  std::ofstream(dir / ("answers-" + std::to_string(getpid()) + ".jsonl"), std::ios::app)
      << text << '\n';
}

}  // namespace

std::string Reply::header(std::string_view name) const {
  std::string all;
  for (const auto& [n, v] : headers) {
    if (!sameName(n, name)) continue;
    if (!all.empty()) all += ", ";
    all += v;
  }
  return all;
}

bool Reply::hasHeader(std::string_view name) const {
  for (const auto& h : headers)
    if (sameName(h.first, name)) return true;
  return false;
}

Reply send(unsigned short port, const std::string& method, const std::string& target,
           const std::string& body, const std::vector<std::string>& headers,
           const std::string& from) {
  // The status stays 0 when the transfer fails, which no real HTTP answer carries.
  Reply reply;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return reply;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + target;
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);  // no body will follow
  // Without this libcurl would resolve /./ and /../ in the target before sending it.
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (!body.empty()) {
    // libcurl keeps this pointer without copying the bytes, so `body` has to outlive the transfer;
    // the explicit size lets NUL bytes through.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  if (list != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
  // The "host!" prefix makes libcurl read the rest as an address or host name, not as the name of
  // a network interface.
  if (!from.empty()) curl_easy_setopt(curl, CURLOPT_INTERFACE, ("host!" + from).c_str());
  if (curl_easy_perform(curl) == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    record(method, target, body, reply);
  }
  // The transfer reads the list, so it is freed only afterwards.
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return reply;
}

std::string captchaCode(std::string_view svg) {
  return support::readCaptchaCode(svg);
}

}  // namespace apitest
