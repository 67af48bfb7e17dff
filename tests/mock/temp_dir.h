#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testutil {

// A fresh directory under the system temp folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "storetest-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// Changes the working directory for the life of the object.
class WorkingDir {
 public:
  explicit WorkingDir(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~WorkingDir() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

inline void writeFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline unsigned modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Directory entries of `dir` (names only), sorted.
inline std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// True when running as root, where permission bits do not stop writes.
inline bool isRoot() {
  return ::geteuid() == 0;
}

// Puts a plain file where the directory `dir` is, for the life of the object, and the
// directory back afterwards: every write into the directory fails meanwhile (as on a full or
// read-only disk, and also for root, whom permission bits do not stop).
class BlockedDir {
 public:
  explicit BlockedDir(std::string dir) : dir_(std::move(dir)) {
    std::filesystem::rename(dir_, dir_ + ".away");
    writeFile(dir_, "not a directory");
  }
  ~BlockedDir() {
    std::filesystem::remove(dir_);
    std::filesystem::rename(dir_ + ".away", dir_);
  }
  BlockedDir(const BlockedDir&) = delete;
  BlockedDir& operator=(const BlockedDir&) = delete;

 private:
  std::string dir_;
};

}  // namespace testutil
