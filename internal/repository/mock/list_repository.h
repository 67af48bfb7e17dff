#pragma once

// The common shape of the file-backed catalogue stores: an ordered list of records kept in
// memory, mirrored to one data file after every change, guarded by one lock, with a counter
// behind generated identifiers. A catalogue is a ListRepository of its record type plus a
// ListDescription; its own operations are written with `read` and `change`.

#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/platform/context.h"
#include "internal/platform/error.h"
#include "internal/platform/log.h"
#include "internal/repository/mock/data_files.h"
#include "internal/repository/mock/numbered_ids.h"

namespace mock {

// What tells one catalogue from another.
template <class T>
struct ListDescription {
  const char* fileName;  // the data file, e.g. "aliases.json"
  // Operation names given to ctxErr are scope + "." + operation, e.g. "alias.create".
  const char* scope;
  const char* idPrefix;  // generated identifiers are prefix + number, e.g. "alias-"
  // Unknown identifiers fail with this condition, its text followed by ": " and the id,
  // e.g. "alias: not found: x".
  const platform::Error* notFound;
  std::string T::*id;  // the identifier field of T
  // Read the file on first use instead of at construction.
  bool loadOnFirstUse = false;
  // Applied to the records just read from the file (in memory only; the file keeps its
  // content until the next change), e.g. to give old records a default.
  void (*afterLoad)(std::vector<T>& records) = nullptr;
};

template <class T>
class ListRepository {
 public:
  using Records = std::vector<T>;

  // The list and the counter as a change sees them, while the lock is held.
  class Batch {
   public:
    Records& items;

    // The first record with exactly this identifier, or nullptr.
    T* find(std::string_view id) const {
      for (auto& r : items)
        if (r.*desc_.id == id) return &r;
      return nullptr;
    }
    // Raises the counter by one and moves it on past every number whose identifier is held;
    // returns prefix + counter.
    std::string takeId() {
      seq_ = firstFreeNumber(desc_.idPrefix, seq_ + 1, items, desc_.id);
      return desc_.idPrefix + std::to_string(seq_);
    }
    // Raises the counter by one without generating an identifier.
    void raiseCounter() { ++seq_; }
    // The create step: raises the counter, gives an empty identifier prefix + counter (moved
    // on past held numbers), appends the record and returns the stored record.
    T& append(T record) {
      if ((record.*desc_.id).empty())
        record.*desc_.id = takeId();
      else
        raiseCounter();
      items.push_back(std::move(record));
      return items.back();
    }
    // The counter: the number of records read at load, raised by the changes since.
    std::int64_t counter() const { return seq_; }
    // prefix + the first number from `from` upward that no record holds; the counter stays.
    std::string freeId(std::int64_t from) const {
      return desc_.idPrefix +
             std::to_string(firstFreeNumber(desc_.idPrefix, from, items, desc_.id));
    }
    platform::Error notFound(std::string_view id) const {
      return desc_.notFound->withText(desc_.notFound->message() + ": " + std::string(id));
    }

   private:
    friend class ListRepository;
    Batch(Records& r, std::int64_t& seq, const ListDescription<T>& d)
        : items(r), seq_(seq), desc_(d) {}
    std::int64_t& seq_;
    const ListDescription<T>& desc_;
  };

  // Reads the file now unless the description asks for first use. A missing, unreadable or
  // undecodable file (or JSON null) gives an empty list; the counter starts at the number of
  // records read.
  ListRepository(std::string dataDir, ListDescription<T> desc)
      : dataDir_(std::move(dataDir)),
        desc_(desc),
        writePath_(dataWritePath(dataDir_, desc_.fileName)) {
    if (!desc_.loadOnFirstUse) loadLocked();
  }

  ListRepository(const ListRepository&) = delete;
  ListRepository& operator=(const ListRepository&) = delete;

  // "<scope>.list": copies of all records in stored order.
  platform::Result<Records> List(const platform::Context& ctx) {
    return read(ctx, op("list"),
                [](const Records& items) -> platform::Result<Records> { return items; });
  }

  // "<scope>.create": raises the counter; an empty identifier becomes prefix + counter (moved
  // on past held numbers); appends a copy and persists. Returns the stored record.
  platform::Result<T> Create(const platform::Context& ctx, T record) {
    return change(ctx, op("create"),
                  [&](Batch& b) -> platform::Result<T> { return b.append(std::move(record)); });
  }

  // "<scope>.update": replaces the first record with the same identifier whole.
  platform::Result<T> Update(const platform::Context& ctx, const T& record) {
    return change(ctx, op("update"), [&](Batch& b) -> platform::Result<T> {
      T* stored = b.find(record.*desc_.id);
      if (stored == nullptr) return std::unexpected(b.notFound(record.*desc_.id));
      *stored = record;
      return record;
    });
  }

  // "<scope>.delete": removes the first record with the identifier, keeping the order.
  platform::Status Delete(const platform::Context& ctx, std::string_view id) {
    return change(ctx, op("delete"), [&](Batch& b) -> platform::Status {
      T* stored = b.find(id);
      if (stored == nullptr) return std::unexpected(b.notFound(id));
      b.items.erase(b.items.begin() + (stored - b.items.data()));
      return {};
    });
  }

  // Runs `look(const Records&)`, which returns a Result or Status, under the shared lock.
  // First checks the context under `operation` (no check when it is empty) and returns its
  // error before taking the lock.
  template <class F>
  std::invoke_result_t<F&, const Records&> read(const platform::Context& ctx,
                                                std::string_view operation, F&& look) {
    if (!operation.empty())
      if (auto e = platform::ctxErr(ctx, operation)) return std::unexpected(*e);
    {
      std::shared_lock lock(mu_);
      if (loaded_) return look(std::as_const(items_));
    }
    std::unique_lock lock(mu_);
    loadLocked();
    return look(std::as_const(items_));
  }

  // Runs `edit(Batch&)`, which returns a Result or Status, under the exclusive lock after the
  // context check of `read`; when it succeeds the whole list is written to the data file. A
  // failed write is logged and the change stays in memory. `edit` must leave the records
  // unchanged when it fails.
  template <class F>
  std::invoke_result_t<F&, Batch&> change(const platform::Context& ctx, std::string_view operation,
                                          F&& edit) {
    if (!operation.empty())
      if (auto e = platform::ctxErr(ctx, operation)) return std::unexpected(*e);
    std::unique_lock lock(mu_);
    loadLocked();
    Batch batch(items_, seq_, desc_);
    auto result = edit(batch);
    if (result) persistLocked();
    return result;
  }

  const std::string& writePath() const { return writePath_; }

 private:
  std::string op(std::string_view name) const {
    return std::string(desc_.scope) + "." + std::string(name);
  }

  void loadLocked() {
    if (loaded_) return;
    loaded_ = true;
    const std::string path = mockDataPath(dataDir_, desc_.fileName);
    Records records;
    if (auto st = readJSON(path, records); st) {
      items_ = std::move(records);
      if (desc_.afterLoad != nullptr) desc_.afterLoad(items_);
    } else if (!st.error().is(ErrNoDataFile)) {
      platform::logLine("mock: " + path + " not loaded, starting empty: " + st.error().message());
    }
    seq_ = static_cast<std::int64_t>(items_.size());
  }

  void persistLocked() {
    if (auto st = saveJSON(writePath_, items_); !st)
      platform::logLine(st.error().message() + " (the change is kept in memory)");
  }

  std::shared_mutex mu_;
  const std::string dataDir_;
  const ListDescription<T> desc_;
  const std::string writePath_;
  Records items_;
  std::int64_t seq_ = 0;
  bool loaded_ = false;
};

}  // namespace mock
