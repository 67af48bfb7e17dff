#pragma once

// Records read together and handed out one at a time, for answers too long to build whole.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "internal/platform/error.h"

namespace repository {

// Records as a store held them at one moment, handed out one by one without a copy of them
// all. A scan keeps that moment's state (or its own copies) alive, and may be read from any
// thread, as often as wanted.
template <class T>
class Scan {
 public:
  virtual ~Scan() = default;
  // The number of records the scan visits.
  virtual std::size_t size() const = 0;
  // The record at `cursor` (from 0), moving the cursor past it; null after the last. The
  // record is the scan's own or, for a record kept in another form, `scratch` filled with it.
  virtual const T* next(std::size_t& cursor, T& scratch) const = 0;
};

// A scan over copies of its records, for stores that have no state to hold.
template <class T>
class CopiedScan : public Scan<T> {
 public:
  explicit CopiedScan(std::vector<T> records) : records_(std::move(records)) {}
  std::size_t size() const override { return records_.size(); }
  const T* next(std::size_t& cursor, T&) const override {
    return cursor < records_.size() ? &records_[cursor++] : nullptr;
  }

 private:
  std::vector<T> records_;
};

// A scan over the records a read copied out, or its error: what a store without states to hold
// hands out.
template <class T>
platform::Result<std::shared_ptr<const Scan<T>>> scanOf(platform::Result<std::vector<T>> records) {
  if (!records) return std::unexpected(records.error());
  return std::make_shared<CopiedScan<T>>(std::move(*records));
}

// A scan over records shared with the store, which replaces them rather than change them.
template <class T>
class SharedScan : public Scan<T> {
 public:
  explicit SharedScan(std::vector<std::shared_ptr<const T>> records)
      : records_(std::move(records)) {}
  std::size_t size() const override { return records_.size(); }
  const T* next(std::size_t& cursor, T&) const override {
    return cursor < records_.size() ? records_[cursor++].get() : nullptr;
  }

 private:
  std::vector<std::shared_ptr<const T>> records_;
};

// One page of a listing as a scan, and the number of all records the listing kept.
template <class T>
struct PageScan {
  std::shared_ptr<const Scan<T>> Items;
  std::int64_t Total = 0;
};

// A page that a read copied out (its Items and Total), or its error, as a scan of the copies.
template <class Page, class T = typename decltype(Page::Items)::value_type>
platform::Result<PageScan<T>> pageScanOf(platform::Result<Page> page) {
  if (!page) return std::unexpected(page.error());
  return PageScan<T>{std::make_shared<CopiedScan<T>>(std::move(page->Items)), page->Total};
}

}  // namespace repository
