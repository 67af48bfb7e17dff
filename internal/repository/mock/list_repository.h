#pragma once

// The common shape of the file-backed catalogue stores: an ordered list of records kept in
// memory and mirrored to one data file, with a counter behind generated identifiers. A
// catalogue is a ListRepository of its record type plus a ListDescription; its own operations
// are written with `read` and `change`.
//
// Readers work on the last committed state, an immutable snapshot, and never wait for a
// writer. A change is applied to a draft of the next state under the store's lock and then
// waits until a write of the file that includes it has finished (group commit: changes that
// arrive while a write is under way are gathered and written together by the next one). Only
// then is the new state published to readers and the change answered. When the file cannot
// be written, every change of that write (and those gathered after it) fails, and memory and
// file stay as they were before them.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <string.h>

#include "internal/metrics/store_metrics.h"
#include "internal/platform/context.h"
#include "internal/platform/error.h"
#include "internal/platform/log.h"
#include "internal/repository/mock/data_files.h"
#include "internal/repository/mock/numbered_ids.h"
#include "internal/repository/scan.h"

namespace mock {

// A create that carries an identifier some stored record already holds.
PLATFORM_NAMED_ERROR(ErrIDHeld, "mock: identifier already held");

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
  void (*afterLoad)(T& record) = nullptr;
  // The folded (lower-cased) text that keyword searches look in, kept beside each record so a
  // search folds nothing but its keyword; none when null.
  std::string (*searchText)(const T& record) = nullptr;
  // Records kept compact in memory: `pack` moves the bulky part of a record out into a JSON
  // text kept beside the record (of that part, or of the whole record); `unpack` puts the part
  // back into every copy handed out; `writePacked` writes the JSON text of a packed record with
  // it. All three or none.
  void (*pack)(T& record, std::string& text) = nullptr;
  void (*unpack)(const std::string& text, T& record) = nullptr;
  platform::Status (*writePacked)(std::string& out, const T& record,
                                  const std::string& text) = nullptr;
  // Lends the packed text, shared with the state that keeps it, to a scanned record in place
  // of `unpack`: scans feed answers, which write the text as it is. Optional.
  void (*lend)(std::shared_ptr<const std::string> text, T& record) = nullptr;
};

// Store-specific state kept in step with the records; none by default.
struct NoExtra {};

// The search texts of one state laid end to end, built by the first keyword search of that
// state: a search then scans one block of memory instead of visiting every record. A copy is
// empty, since the copy is the draft of another state. Safe for concurrent readers.
class SearchIndex {
 public:
  SearchIndex() = default;
  SearchIndex(const SearchIndex&) {}
  SearchIndex& operator=(const SearchIndex&) { return *this; }

  // The positions, ascending, of the texts that contain `needle` (not empty); `textOf(i)`
  // gives the text of position i among `count`, and is called only for the first search.
  template <class TextOf>
  std::vector<std::size_t> containing(std::string_view needle, std::size_t count,
                                      const TextOf& textOf) const {
    std::call_once(built_, [&] {
      starts_.reserve(count + 1);
      for (std::size_t i = 0; i < count; ++i) {
        starts_.push_back(text_.size());
        text_ += textOf(i);
      }
      starts_.push_back(text_.size());
    });
    std::vector<std::size_t> hits;
    const std::string_view all(text_);
    std::size_t from = 0;
    while (true) {
      // glibc's memmem skips ahead on mismatches; a plain find stops at every byte equal to
      // the keyword's first, which the texts of one catalogue share by the thousand.
      const void* found =
          ::memmem(all.data() + from, all.size() - from, needle.data(), needle.size());
      if (found == nullptr) break;
      const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - all.data());
      // The text holding the match's first byte; a match running into the next text is none.
      const std::size_t i = static_cast<std::size_t>(
          std::upper_bound(starts_.begin(), starts_.end(), at) - starts_.begin() - 1);
      if (at + needle.size() <= starts_[i + 1]) {
        hits.push_back(i);
        from = starts_[i + 1];
      } else {
        from = at + 1;
      }
    }
    return hits;
  }

 private:
  mutable std::once_flag built_;
  mutable std::string text_;
  mutable std::vector<std::size_t> starts_;  // where each text begins, then the end
};

// Makes the object behind `p` the caller's own before it is changed: copied unless `p` is its
// only holder. Objects shared between states are never changed in place. Every object kept
// behind such a pointer must be created non-const (make_shared<X>), so the cast is sound.
template <class X>
X& ownedCopy(std::shared_ptr<const X>& p) {
  if (p.use_count() != 1) p = std::make_shared<X>(*p);
  return const_cast<X&>(*p);
}

template <class T, class Extra = NoExtra>
class ListRepository {
 public:
  struct Entry {
    T record;            // without its packed part when the description packs records
    std::string search;  // ListDescription::searchText of the record, "" when none
    std::string packed;  // the packed part's JSON text, "" when none
  };
  using EntryPtr = std::shared_ptr<const Entry>;
  using Entries = std::vector<EntryPtr>;
  struct IdHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Identifier to the position of the first record holding it.
  using IdIndex = std::unordered_map<std::string, std::size_t, IdHash, std::equal_to<>>;

  // One state of the store. Published states are never changed; records are shared between
  // states and replaced, never changed in place.
  struct State {
    Entries entries;
    std::int64_t seq = 0;
    std::shared_ptr<const IdIndex> ids = std::make_shared<IdIndex>();
    Extra extra{};
    SearchIndex search;
  };

  // The records of one state, read-only, in stored order.
  class View {
   public:
    class iterator {
     public:
      using iterator_category = std::forward_iterator_tag;
      using value_type = T;
      using difference_type = std::ptrdiff_t;
      using pointer = const T*;
      using reference = const T&;
      iterator() = default;
      explicit iterator(typename Entries::const_iterator it) : it_(it) {}
      const T& operator*() const { return (*it_)->record; }
      const T* operator->() const { return &(*it_)->record; }
      iterator& operator++() {
        ++it_;
        return *this;
      }
      iterator operator++(int) {
        iterator was = *this;
        ++it_;
        return was;
      }
      bool operator==(const iterator& o) const { return it_ == o.it_; }

     private:
      typename Entries::const_iterator it_;
    };

    // `committed`: the state is published and will never change, so it may keep a search
    // index; a draft's view searches record by record.
    View(const State& s, const ListDescription<T>& desc, bool committed = false)
        : s_(&s), desc_(&desc), committed_(committed) {}
    std::size_t size() const { return s_->entries.size(); }
    bool empty() const { return s_->entries.empty(); }
    // The record as kept: without its packed part when the description packs records. For
    // tests on the record's fields; hand out `copy`.
    const T& operator[](std::size_t i) const { return s_->entries[i]->record; }
    // A whole copy of the record at `i`, its packed part put back.
    T copy(std::size_t i) const {
      const Entry& e = *s_->entries[i];
      T out = e.record;
      if (desc_->unpack != nullptr && !e.packed.empty()) desc_->unpack(e.packed, out);
      return out;
    }
    const std::string& packedText(std::size_t i) const { return s_->entries[i]->packed; }
    const std::string& searchText(std::size_t i) const { return s_->entries[i]->search; }
    // The positions, ascending, of the records whose search text contains `folded` (not
    // empty), found in one scan of the state's search texts.
    std::vector<std::size_t> containing(std::string_view folded) const {
      if (committed_) {
        return s_->search.containing(folded, size(), [&](std::size_t i) -> std::string_view {
          return s_->entries[i]->search;
        });
      }
      std::vector<std::size_t> hits;
      for (std::size_t i = 0; i < size(); ++i)
        if (searchText(i).find(folded) != std::string::npos) hits.push_back(i);
      return hits;
    }
    iterator begin() const { return iterator(s_->entries.begin()); }
    iterator end() const { return iterator(s_->entries.end()); }
    // The position of the first record with exactly this identifier, or -1.
    std::ptrdiff_t indexOf(std::string_view id) const {
      auto it = s_->ids->find(id);
      return it == s_->ids->end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
    }
    std::int64_t counter() const { return s_->seq; }
    const Extra& extra() const { return s_->extra; }

   private:
    const State* s_;
    const ListDescription<T>* desc_;
    bool committed_;
  };

  // The draft of the next state as a change sees it, while the store's lock is held.
  class Batch {
   public:
    View view() const { return View(s_, desc_); }
    std::size_t size() const { return s_.entries.size(); }
    // As View's.
    const T& operator[](std::size_t i) const { return s_.entries[i]->record; }
    T copy(std::size_t i) const { return view().copy(i); }
    typename View::iterator begin() const { return view().begin(); }
    typename View::iterator end() const { return view().end(); }
    std::ptrdiff_t indexOf(std::string_view id) const { return view().indexOf(id); }

    // Replaces the record at `i` whole.
    void replace(std::size_t i, T record) {
      changed_ = true;
      const bool sameId = record.*desc_.id == s_.entries[i]->record.*desc_.id;
      s_.entries[i] = entryOf(std::move(record), desc_);
      if (!sameId) rebuildIds();
    }
    // Removes the record at `i`, keeping the order of the rest.
    void erase(std::size_t i) {
      changed_ = true;
      s_.entries.erase(s_.entries.begin() + static_cast<std::ptrdiff_t>(i));
      rebuildIds();
    }
    // Appends the record as it is; a record whose identifier is held is refused.
    platform::Status push(T record) {
      if (indexOf(record.*desc_.id) >= 0) return std::unexpected(held(record.*desc_.id));
      changed_ = true;
      ownedCopy(s_.ids).emplace(record.*desc_.id, s_.entries.size());
      s_.entries.push_back(entryOf(std::move(record), desc_));
      return {};
    }
    // The create step: raises the counter, gives an empty identifier prefix + counter (moved
    // on past held numbers), appends the record and returns a copy of it. A given identifier
    // that is held is refused and nothing changes.
    platform::Result<T> append(T record) {
      if ((record.*desc_.id).empty()) {
        record.*desc_.id = takeId();
      } else {
        if (indexOf(record.*desc_.id) >= 0) return std::unexpected(held(record.*desc_.id));
        raiseCounter();
      }
      T copy = record;
      if (auto st = push(std::move(record)); !st) return std::unexpected(st.error());
      return copy;
    }
    // Raises the counter by one and moves it on past every number whose identifier is held;
    // returns prefix + counter.
    std::string takeId() {
      changed_ = true;
      s_.seq = firstFreeNumber(desc_.idPrefix, s_.seq + 1,
                               [&](std::string_view id) { return indexOf(id) >= 0; });
      return desc_.idPrefix + std::to_string(s_.seq);
    }
    // Raises the counter by one without generating an identifier.
    void raiseCounter() {
      changed_ = true;
      ++s_.seq;
    }
    // The counter: the number of records read at load, raised by the changes since.
    std::int64_t counter() const { return s_.seq; }
    // prefix + the first number from `from` upward that no record holds; the counter stays.
    std::string freeId(std::int64_t from) const {
      return desc_.idPrefix +
             std::to_string(firstFreeNumber(desc_.idPrefix, from,
                                            [&](std::string_view id) { return indexOf(id) >= 0; }));
    }
    platform::Error notFound(std::string_view id) const {
      return desc_.notFound->withText(desc_.notFound->message() + ": " + std::string(id));
    }
    // "<scope>: identifier already held: <id>", carrying ErrIDHeld.
    platform::Error held(std::string_view id) const {
      return ErrIDHeld.withText(std::string(desc_.scope) +
                                ": identifier already held: " + std::string(id));
    }
    Extra& extra() {
      changed_ = true;
      return s_.extra;
    }
    // Whether anything of the draft was (or may have been) changed through this batch.
    bool changed() const { return changed_; }

   private:
    friend class ListRepository;
    Batch(State& s, const ListDescription<T>& d) : s_(s), desc_(d) {}
    void rebuildIds() { s_.ids = indexIds(s_.entries, desc_); }
    State& s_;
    const ListDescription<T>& desc_;
    bool changed_ = false;
  };

  // Writes what the store keeps beside its file (written before the file; called again with
  // the states swapped to put it back when the file cannot be written). Returns success when
  // there is nothing to write.
  using SideWriter = std::function<platform::Status(const Extra& next, const Extra& before)>;

  // Reads the file now unless the description asks for first use. A missing, unreadable or
  // undecodable file (or JSON null) gives an empty list; the counter starts at the number of
  // records read. `prepare` fills the extra state from the records read.
  ListRepository(std::string dataDir, ListDescription<T> desc,
                 std::function<void(const View&, Extra&)> prepare = nullptr,
                 SideWriter side = nullptr)
      : dataDir_(std::move(dataDir)),
        desc_(desc),
        writePath_(dataWritePath(dataDir_, desc_.fileName)),
        prepare_(std::move(prepare)),
        side_(std::move(side)) {
    if (!desc_.loadOnFirstUse) {
      std::lock_guard lock(mu_);
      loadLocked();
    }
  }

  ListRepository(const ListRepository&) = delete;
  ListRepository& operator=(const ListRepository&) = delete;

  // "<scope>.list": copies of all records in stored order.
  platform::Result<std::vector<T>> List(const platform::Context& ctx) {
    return read(ctx, op("list"), [](const View& items) -> platform::Result<std::vector<T>> {
      std::vector<T> out;
      out.reserve(items.size());
      for (std::size_t i = 0; i < items.size(); ++i) out.push_back(items.copy(i));
      return out;
    });
  }

  // "<scope>.list" as a scan of the committed state: no record is copied.
  platform::Result<std::shared_ptr<const repository::Scan<T>>> ScanAll(
      const platform::Context& ctx) {
    auto held = hold(ctx, op("list"));
    if (!held) return std::unexpected(held.error());
    std::vector<std::size_t> all((*held)->entries.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    return scan(std::move(*held), std::move(all));
  }

  // "<scope>.create": raises the counter; an empty identifier becomes prefix + counter (moved
  // on past held numbers); a given identifier that is held is refused. Appends a copy and
  // persists. Returns the stored record.
  platform::Result<T> Create(const platform::Context& ctx, T record) {
    return change(ctx, op("create"),
                  [&](Batch& b) -> platform::Result<T> { return b.append(std::move(record)); });
  }

  // "<scope>.update": replaces the first record with the same identifier whole.
  platform::Result<T> Update(const platform::Context& ctx, const T& record) {
    return change(ctx, op("update"), [&](Batch& b) -> platform::Result<T> {
      auto at = b.indexOf(record.*desc_.id);
      if (at < 0) return std::unexpected(b.notFound(record.*desc_.id));
      b.replace(static_cast<std::size_t>(at), record);
      return record;
    });
  }

  // "<scope>.delete": removes the first record with the identifier, keeping the order.
  platform::Status Delete(const platform::Context& ctx, std::string_view id) {
    return change(ctx, op("delete"), [&](Batch& b) -> platform::Status {
      auto at = b.indexOf(id);
      if (at < 0) return std::unexpected(b.notFound(id));
      b.erase(static_cast<std::size_t>(at));
      return {};
    });
  }

  // Runs `look(const View&)`, which returns a Result or Status, on the last committed state;
  // it never waits for a writer. First checks the context under `operation` (no check when it
  // is empty) and returns its error.
  template <class F>
  std::invoke_result_t<F&, const View&> read(const platform::Context& ctx,
                                             std::string_view operation, F&& look) {
    if (!operation.empty())
      if (auto e = platform::ctxErr(ctx, operation)) return std::unexpected(*e);
    std::shared_ptr<const State> state = snapshot();
    return look(View(*state, desc_, true));
  }

  // The last committed state, for reads that outlive the call: the pointer keeps it alive,
  // and `view` reads it. Checks the context as `read` does.
  platform::Result<std::shared_ptr<const State>> hold(const platform::Context& ctx,
                                                      std::string_view operation) {
    if (!operation.empty())
      if (auto e = platform::ctxErr(ctx, operation)) return std::unexpected(*e);
    return snapshot();
  }
  View view(const State& held) const { return View(held, desc_, true); }
  // A scan of the records at `positions` of a state that `hold` gave, in that order.
  std::shared_ptr<const repository::Scan<T>> scan(std::shared_ptr<const State> held,
                                                  std::vector<std::size_t> positions) const {
    return std::make_shared<HeldScan>(std::move(held), desc_, std::move(positions));
  }
  // The same for positions[begin, end): one page of a listing's positions.
  std::shared_ptr<const repository::Scan<T>> scan(std::shared_ptr<const State> held,
                                                  const std::vector<std::size_t>& positions,
                                                  std::size_t begin, std::size_t end) const {
    const auto at = [&](std::size_t i) {
      return positions.begin() + static_cast<std::ptrdiff_t>(i);
    };
    return scan(std::move(held), std::vector<std::size_t>(at(begin), at(end)));
  }

  // Runs `edit(Batch&)`, which returns a Result or Status, on the draft of the next state
  // after the context check of `read`; when it succeeds, waits until the file holds the
  // change and answers the write's failure when it does not. `edit` must leave the records
  // unchanged when it fails.
  template <class F>
  std::invoke_result_t<F&, Batch&> change(const platform::Context& ctx, std::string_view operation,
                                          F&& edit) {
    return apply(ctx, operation, std::forward<F>(edit), false);
  }

  // `change` for a unit of several changes that may fail part-way: when `edit` fails, every
  // change it made is undone. One write holds the whole unit.
  template <class F>
  std::invoke_result_t<F&, Batch&> changeAll(const platform::Context& ctx,
                                             std::string_view operation, F&& edit) {
    return apply(ctx, operation, std::forward<F>(edit), true);
  }

  const std::string& writePath() const { return writePath_; }

 private:
  struct Group {
    bool done = false;
    platform::Status status;
    std::size_t changes = 0;
  };

  // Records of a held state: packed ones are put back together into the scratch record.
  class HeldScan : public repository::Scan<T> {
   public:
    HeldScan(std::shared_ptr<const State> state, const ListDescription<T>& desc,
             std::vector<std::size_t> positions)
        : state_(std::move(state)), desc_(desc), positions_(std::move(positions)) {}
    std::size_t size() const override { return positions_.size(); }
    const T* next(std::size_t& cursor, T& scratch) const override {
      if (cursor >= positions_.size()) return nullptr;
      const Entry& e = *state_->entries[positions_[cursor++]];
      if (desc_.unpack == nullptr || e.packed.empty()) return &e.record;
      scratch = e.record;
      if (desc_.lend != nullptr)
        desc_.lend(std::shared_ptr<const std::string>(state_, &e.packed), scratch);
      else
        desc_.unpack(e.packed, scratch);
      return &scratch;
    }

   private:
    std::shared_ptr<const State> state_;
    ListDescription<T> desc_;
    std::vector<std::size_t> positions_;
  };

  static EntryPtr entryOf(T record, const ListDescription<T>& desc) {
    std::string search = desc.searchText != nullptr ? desc.searchText(record) : std::string();
    std::string packed;
    if (desc.pack != nullptr) desc.pack(record, packed);
    return std::make_shared<const Entry>(
        Entry{std::move(record), std::move(search), std::move(packed)});
  }

  static std::shared_ptr<const IdIndex> indexIds(const Entries& entries,
                                                 const ListDescription<T>& desc) {
    auto ids = std::make_shared<IdIndex>();
    ids->reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
      ids->emplace(entries[i]->record.*desc.id, i);  // the first record of an id wins
    return ids;
  }

  std::string op(std::string_view name) const {
    return std::string(desc_.scope) + "." + std::string(name);
  }

  std::shared_ptr<const State> snapshot() {
    if (auto state = committed_.load()) return state;
    std::lock_guard lock(mu_);
    loadLocked();
    return committed_.load();
  }

  template <class F>
  std::invoke_result_t<F&, Batch&> apply(const platform::Context& ctx, std::string_view operation,
                                         F&& edit, bool undoOnFailure) {
    if (!operation.empty())
      if (auto e = platform::ctxErr(ctx, operation)) return std::unexpected(*e);
    DataWriteScope inFlight;
    std::unique_lock lock(mu_);
    loadLocked();
    const bool fresh = !draft_;
    if (fresh) draft_ = std::make_shared<State>(*base_);
    std::optional<State> before;
    if (undoOnFailure) before = *draft_;
    Batch batch(*draft_, desc_);
    auto result = edit(batch);
    if (!result) {
      if (before) *draft_ = std::move(*before);
      return result;
    }
    // Nothing to write when the change changed nothing and saw no change of others that is
    // still unwritten (which it might have built its answer on): no draft before it, and no
    // write under way.
    if (fresh && !writing_ && !batch.changed()) {
      draft_.reset();
      return result;
    }
    ++open_->changes;
    if (auto st = commitLocked(lock); !st) return std::unexpected(st.error());
    return result;
  }

  // Waits until the group holding the change just made is written; leads the write when no
  // other writer does.
  platform::Status commitLocked(std::unique_lock<std::mutex>& lock) {
    const std::shared_ptr<Group> mine = open_;
    for (;;) {
      if (mine->done) return mine->status;
      if (writing_) {
        wake_.wait(lock);
        continue;
      }
      writing_ = true;
      std::shared_ptr<const State> next = std::move(draft_);
      draft_.reset();
      std::shared_ptr<Group> group = std::exchange(open_, std::make_shared<Group>());
      std::shared_ptr<const State> before = base_;
      base_ = next;  // changes gathered during the write build on it
      lock.unlock();
      metrics::dataFileWriteGroup(desc_.fileName, group->changes);
      platform::Status st = persist(*next, *before);
      lock.lock();
      if (st) {
        committed_.store(next);
      } else {
        platform::logError(st.error().message() + " (the change is refused)");
        // Changes gathered meanwhile were built on the state that could not be written.
        base_ = before;
        draft_.reset();
        open_->done = true;
        open_->status = st;
        open_ = std::make_shared<Group>();
      }
      group->done = true;
      group->status = st;
      writing_ = false;
      wake_.notify_all();
    }
  }

  platform::Status persist(const State& next, const State& before) {
    if (side_)
      if (auto st = side_(next.extra, before.extra); !st) return st;
    auto st = writeDataFile(
        writePath_,
        [&](DataFileText& out) -> platform::Status {
          out.text() += '[';
          for (std::size_t i = 0; i < next.entries.size(); ++i) {
            if (i > 0) out.text() += ',';
            const Entry& e = *next.entries[i];
            auto written =
                desc_.writePacked != nullptr
                    ? desc_.writePacked(out.text(), e.record, e.packed)
                    : platform::json::write(out.text(), platform::json::toValue(e.record));
            if (!written) return written;
            if (auto st = out.spill(); !st) return st;
          }
          out.text() += ']';
          return {};
        },
        [](std::string_view old) -> platform::Status {
          std::vector<T> probe;
          return platform::json::decodeDocument(old, probe);
        });
    if (!st && side_) (void)side_(before.extra, next.extra);
    return st;
  }

  void loadLocked() {
    if (base_) return;
    const std::string path = mockDataPath(dataDir_, desc_.fileName);
    // Record by record, each packed at once: the file is never held as one tree.
    Entries entries;
    auto st = readJSONListOnce(path, [&](std::string_view element) -> platform::Status {
      T record{};
      if (auto decoded = platform::json::decodeBody(element, record); !decoded) return decoded;
      if (desc_.afterLoad != nullptr) desc_.afterLoad(record);
      entries.push_back(entryOf(std::move(record), desc_));
      return {};
    });
    if (st) {
      if (path == writePath_) markDataFileChecked(path);
    } else {
      entries.clear();
      if (!st.error().is(ErrNoDataFile))
        platform::logLine("mock: " + path + " not loaded, starting empty: " + st.error().message());
    }
    auto state = std::make_shared<State>();
    state->entries = std::move(entries);
    state->seq = static_cast<std::int64_t>(state->entries.size());
    state->ids = indexIds(state->entries, desc_);
    if (prepare_) prepare_(View(*state, desc_), state->extra);
    // Decoding went through many small blocks; give what they held back to the system.
    returnFreeMemory();
    base_ = state;
    committed_.store(state);
  }

  // Guards everything below but `committed_`, which readers load without it.
  std::mutex mu_;
  std::condition_variable wake_;
  const std::string dataDir_;
  const ListDescription<T> desc_;
  const std::string writePath_;
  const std::function<void(const View&, Extra&)> prepare_;
  const SideWriter side_;
  std::atomic<std::shared_ptr<const State>> committed_;  // what readers see
  std::shared_ptr<const State> base_;  // what the next draft starts from; null until loaded
  std::shared_ptr<State> draft_;       // changes not yet taken by a write
  std::shared_ptr<Group> open_ = std::make_shared<Group>();  // the group of `draft_`
  bool writing_ = false;
};

}  // namespace mock
