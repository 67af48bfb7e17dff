/*
 * Reads a file of settings line by line, splits each line with parseLine and puts the keys that
 * are still unset into the process environment. Since setenv may not run alongside getenv in other
 * threads, Load belongs before threads start.
 */
#include "pkg/dotenv/dotenv.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace dotenv {

namespace {

constexpr std::size_t kMaxLine = 65536;

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  auto b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(kSpace);
  return s.substr(b, e - b + 1);
}

// Quotes need not pair up: each end loses every quote it has, of either kind.
std::string_view trimQuotes(std::string_view s) {
  while (!s.empty() && (s.front() == '"' || s.front() == '\'')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '"' || s.back() == '\'')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool parseLine(std::string_view line, std::string& key, std::string& value) {
  auto eq = line.find('=');
  if (eq == std::string_view::npos || eq == 0) return false;
  key = std::string(trim(line.substr(0, eq)));
  // Spaces go before quotes, so spaces inside the quotes survive.
  value = std::string(trimQuotes(trim(line.substr(eq + 1))));
  return true;
}

std::string Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return {};
    return "open " + path + ": " + std::strerror(errno);
  }
  std::string line;
  while (std::getline(in, line)) {
    // trim would drop the carriage return anyway; removing it here keeps it out of the length
    // check.
    if (!line.empty() && line.back() == '\r' && !in.eof()) line.pop_back();
    if (line.size() >= kMaxLine) return "dotenv: line too long";
    auto t = trim(line);
    if (t.empty() || t.front() == '#') continue;
    std::string key, value;
    if (!parseLine(t, key, value)) continue;
    // Keys set by earlier lines are found here too, which makes the first line win.
    if (key.empty() || std::getenv(key.c_str()) != nullptr) continue;
    ::setenv(key.c_str(), value.c_str(), 0);
  }
  if (in.bad()) return "read " + path + ": " + std::strerror(errno);
  return {};
}

}  // namespace dotenv
