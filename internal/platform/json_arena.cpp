#include "internal/platform/json_arena.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::json {

namespace {

// A parsed value takes about this many times the bytes of its text (measured on room
// configurations: many short strings and small objects).
constexpr std::size_t kValueBytesPerTextByte = 3;
// Bodies smaller than this parse into blocks of the allocator as they come.
constexpr std::size_t kSmallestBlock = 64 * 1024;
// Blocks larger than this are not kept in the pool; a larger value spills into further blocks
// that the arena frees.
constexpr std::size_t kLargestKeptBlock = std::size_t{8} << 20;

// First blocks kept between requests, at most one per processor.
class BlockPool {
 public:
  BodyArena::Block take(std::size_t want) {
    {
      std::lock_guard lock(mu_);
      // The smallest kept block that is large enough.
      auto best = blocks_.end();
      for (auto it = blocks_.begin(); it != blocks_.end(); ++it)
        if (it->size >= want && (best == blocks_.end() || it->size < best->size)) best = it;
      if (best != blocks_.end()) {
        BodyArena::Block block = std::move(*best);
        blocks_.erase(best);
        return block;
      }
    }
    return BodyArena::Block{std::unique_ptr<unsigned char[]>(new unsigned char[want]), want};
  }

  void give(BodyArena::Block block) {
    if (block.size > kLargestKeptBlock) return;
    std::lock_guard lock(mu_);
    if (blocks_.size() < kept_) {
      blocks_.push_back(std::move(block));
      return;
    }
    // Full: keep the larger of this block and the smallest kept one.
    auto smallest = std::min_element(blocks_.begin(), blocks_.end(),
                                     [](const auto& a, const auto& b) { return a.size < b.size; });
    if (smallest->size < block.size) *smallest = std::move(block);
  }

 private:
  const std::size_t kept_ = std::max(2u, std::thread::hardware_concurrency());
  std::mutex mu_;
  std::vector<BodyArena::Block> blocks_;
};

BlockPool& pool() {
  static BlockPool* p = new BlockPool;  // never destroyed: arenas may end during exit
  return *p;
}

}  // namespace

BodyArena::BodyArena(std::size_t textBytes) {
  std::size_t want = std::min(textBytes * kValueBytesPerTextByte, kLargestKeptBlock);
  if (want < kSmallestBlock) {
    resource_.emplace();
    return;
  }
  block_ = pool().take(want);
  resource_.emplace(block_.bytes.get(), block_.size);
}

BodyArena::~BodyArena() {
  resource_.reset();
  if (block_.bytes) pool().give(std::move(block_));
}

}  // namespace platform::json
