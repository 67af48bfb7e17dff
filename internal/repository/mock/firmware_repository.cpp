/*
 * Keeps firmware records as shared immutable objects in items_, with the removed ids set apart in
 * deleted_. An operation checks its context, takes mu_ and makes sure the data file has been
 * loaded before it looks at either. Reads go through readLocked, which needs the exclusive lock
 * only until the first load is done; changes take that lock from the start. List is built on
 * ScanAll, so filtering happens under the lock and copying after it.
 */
#include "internal/repository/mock/firmware_repository.h"

#include <mutex>

#include "internal/platform/clock.h"
#include "internal/platform/log.h"
#include "internal/repository/mock/data_files.h"
#include "internal/repository/mock/numbered_ids.h"

namespace mock {

namespace {

platform::Error notFound(const std::string& id) {
  return ErrFirmwareNotFound.withText(ErrFirmwareNotFound.message() + ": " + id);
}

}  // namespace

// Needs mu_ held exclusively, because it writes loaded_ and items_.
void FirmwareRepository::loadLocked() {
  if (loaded_) return;
  // Set before the file is read, so a failed load is not tried again by later operations.
  loaded_ = true;
  const std::string path = mockDataPath(dataDir_, "firmware.json");
  std::vector<domain::Firmware> records;
  // A missing file is normal and passes silently; other failures are logged, and either way items_
  // stays empty.
  if (auto st = readJSON(path, records); st) {
    for (auto& r : records)
      items_.push_back(std::make_shared<const domain::Firmware>(std::move(r)));
  } else if (!st.error().is(ErrNoDataFile))
    platform::logLine("mock: " + path + " not loaded, starting empty: " + st.error().message());
}

// The result points into items_, so it is good only while the lock is held and nothing is
// appended. Removed ids are found too, as deleted_ is not consulted.
std::shared_ptr<const domain::Firmware>* FirmwareRepository::findLocked(std::string_view id) {
  for (auto& f : items_)
    if (f->FirmwareID == id) return &f;
  return nullptr;
}

// Its return type is deduced, so this definition must stay above the methods that call it.
template <class F>
auto FirmwareRepository::readLocked(F&& look) {
  {
    std::shared_lock lock(mu_);
    if (loaded_) return look();
  }
  // A shared lock cannot be upgraded, so the block above lets it go first. Another thread may load
  // in between, which is why loadLocked tests loaded_ again.
  std::unique_lock lock(mu_);
  loadLocked();
  return look();
}

platform::Result<std::vector<domain::Firmware>> FirmwareRepository::List(
    const platform::Context& ctx, const domain::FirmwareFilter& filter) {
  auto scan = ScanAll(ctx, filter);
  if (!scan) return std::unexpected(scan.error());
  std::vector<domain::Firmware> out;
  out.reserve((*scan)->size());
  domain::Firmware scratch;
  std::size_t cursor = 0;
  while (const auto* f = (*scan)->next(cursor, scratch)) out.push_back(*f);
  return out;
}

platform::Result<std::shared_ptr<const repository::Scan<domain::Firmware>>>
FirmwareRepository::ScanAll(const platform::Context& ctx, const domain::FirmwareFilter& filter) {
  if (auto e = platform::ctxErr(ctx, "firmware.list")) return std::unexpected(*e);
  const domain::FirmwareMatcher matches(filter);
  return readLocked(
      [&]() -> platform::Result<std::shared_ptr<const repository::Scan<domain::Firmware>>> {
        // Only pointers are gathered under the lock; the records themselves are shared with the
        // scan.
        std::vector<std::shared_ptr<const domain::Firmware>> kept;
        for (const auto& f : items_)
          if (!deleted_.contains(f->FirmwareID) && matches(*f)) kept.push_back(f);
        return std::make_shared<repository::SharedScan<domain::Firmware>>(std::move(kept));
      });
}

platform::Result<domain::Firmware> FirmwareRepository::GetByID(const platform::Context& ctx,
                                                               const std::string& id) {
  if (auto e = platform::ctxErr(ctx, "firmware.get")) return std::unexpected(*e);
  return readLocked([&]() -> platform::Result<domain::Firmware> {
    for (const auto& f : items_)
      if (f->FirmwareID == id && !deleted_.contains(id)) return *f;
    return std::unexpected(notFound(id));
  });
}

platform::Result<domain::Firmware> FirmwareRepository::Create(const platform::Context& ctx,
                                                              const domain::Firmware& firmware) {
  if (auto e = platform::ctxErr(ctx, "firmware.create")) return std::unexpected(*e);
  std::unique_lock lock(mu_);
  loadLocked();
  domain::Firmware stored = firmware;
  if (stored.FirmwareID.empty()) {
    // With fw1, fw2 and fw4 stored, the search starts at 3 + 1 = 4, finds fw4 taken and settles on
    // fw5.
    auto n = firstFreeNumber("fw", static_cast<std::int64_t>(items_.size()) + 1,
                             [&](std::string_view id) { return findLocked(id) != nullptr; });
    stored.FirmwareID = "fw" + std::to_string(n);
  }
  if (stored.UploadedAt.empty())
    stored.UploadedAt = platform::formatRFC3339Seconds(platform::Time::now());
  stored.IsValid = true;
  items_.push_back(std::make_shared<const domain::Firmware>(stored));
  return stored;
}

platform::Status FirmwareRepository::SetValid(const platform::Context& ctx, const std::string& id,
                                              bool valid) {
  if (auto e = platform::ctxErr(ctx, "firmware.set-valid")) return std::unexpected(*e);
  std::unique_lock lock(mu_);
  loadLocked();
  auto* slot = findLocked(id);
  if (slot == nullptr) return std::unexpected(notFound(id));
  // Scans may still hold the old record, so a changed copy takes over its slot instead.
  auto changed = std::make_shared<domain::Firmware>(**slot);
  changed->IsValid = valid;
  *slot = std::move(changed);
  return {};
}

platform::Status FirmwareRepository::Delete(const platform::Context& ctx, const std::string& id) {
  if (auto e = platform::ctxErr(ctx, "firmware.delete")) return std::unexpected(*e);
  std::unique_lock lock(mu_);
  loadLocked();
  if (findLocked(id) == nullptr) return std::unexpected(notFound(id));
  // The record stays in items_, so it still counts towards new numbers and its id is not generated
  // again.
  deleted_.insert(id);
  return {};
}

}  // namespace mock
