#pragma once

// The approval flow of the file-backed template stores (device and configuration templates),
// over the common list-repository shape. T has the fields `Status` (domain::TemplateStatus)
// and `Published`.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/template_status.h"
#include "internal/repository/mock/list_repository.h"

namespace mock {

template <class T>
class TemplateList {
 public:
  using Records = std::vector<T>;
  using Batch = typename ListRepository<T>::Batch;

  // Reads the file now; templates stored without a status count as approved and published
  // (in memory; the file takes that state at the next change).
  TemplateList(std::string dataDir, ListDescription<T> desc)
      : scope_(desc.scope), list_(std::move(dataDir), withSeedApproval(desc)) {}

  // "<scope>.list": copies of the approved templates, in stored order.
  platform::Result<Records> List(const platform::Context& ctx) {
    return withStatus(ctx, op("list"), domain::kTemplateApproved);
  }
  // "<scope>.list_pending": copies of the pending templates, in stored order.
  platform::Result<Records> ListPending(const platform::Context& ctx) {
    return withStatus(ctx, op("list_pending"), domain::kTemplatePending);
  }

  // List and ListPending as scans of the committed state: no record is copied.
  platform::Result<std::shared_ptr<const repository::Scan<T>>> ScanAll(
      const platform::Context& ctx) {
    return scanWithStatus(ctx, op("list"), domain::kTemplateApproved);
  }
  platform::Result<std::shared_ptr<const repository::Scan<T>>> ScanPending(
      const platform::Context& ctx) {
    return scanWithStatus(ctx, op("list_pending"), domain::kTemplatePending);
  }

  // "<scope>.create": the submission becomes pending and unpublished. An empty id raises the
  // counter and becomes prefix + counter (moved on past held ids); a stored template with the
  // same id is replaced in place, otherwise the submission is appended.
  platform::Result<T> Create(const platform::Context& ctx, T tpl) {
    tpl.Status = domain::kTemplatePending;
    tpl.Published = false;
    return list_.change(ctx, op("create"), [&](Batch& b) -> platform::Result<T> {
      if (tpl.ID.empty()) {
        tpl.ID = b.takeId();
      } else if (auto at = b.indexOf(tpl.ID); at >= 0) {
        b.replace(static_cast<std::size_t>(at), tpl);
        return tpl;
      }
      if (auto st = b.push(tpl); !st) return std::unexpected(st.error());
      return tpl;
    });
  }

  // "<scope>.approve": approved and published, from any state.
  platform::Result<T> Approve(const platform::Context& ctx, std::string_view id) {
    return mark(ctx, op("approve"), id, domain::kTemplateApproved, true);
  }
  // "<scope>.reject": rejected and unpublished, from any state.
  platform::Result<T> Reject(const platform::Context& ctx, std::string_view id) {
    return mark(ctx, op("reject"), id, domain::kTemplateRejected, false);
  }
  // "<scope>.delete": removes the template, keeping the order of the rest.
  platform::Status Delete(const platform::Context& ctx, std::string_view id) {
    return list_.Delete(ctx, id);
  }

 private:
  static ListDescription<T> withSeedApproval(ListDescription<T> desc) {
    desc.afterLoad = [](T& t) {
      if (!t.Status.empty()) return;
      t.Status = domain::kTemplateApproved;
      t.Published = true;
    };
    return desc;
  }

  std::string op(std::string_view name) const { return scope_ + "." + std::string(name); }

  platform::Result<Records> withStatus(const platform::Context& ctx, const std::string& operation,
                                       std::string_view status) {
    return list_.read(
        ctx, operation,
        [&](const typename ListRepository<T>::View& items) -> platform::Result<Records> {
          Records out;
          for (const auto& t : items)
            if (t.Status == status) out.push_back(t);
          return out;
        });
  }

  platform::Result<std::shared_ptr<const repository::Scan<T>>> scanWithStatus(
      const platform::Context& ctx, const std::string& operation, std::string_view status) {
    auto held = list_.hold(ctx, operation);
    if (!held) return std::unexpected(held.error());
    const auto items = list_.view(**held);
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i].Status == status) kept.push_back(i);
    return list_.scan(std::move(*held), std::move(kept));
  }

  platform::Result<T> mark(const platform::Context& ctx, const std::string& operation,
                           std::string_view id, const char* status, bool published) {
    return list_.change(ctx, operation, [&](Batch& b) -> platform::Result<T> {
      auto at = b.indexOf(id);
      if (at < 0) return std::unexpected(b.notFound(id));
      T next = b[static_cast<std::size_t>(at)];
      next.Status = status;
      next.Published = published;
      b.replace(static_cast<std::size_t>(at), next);
      return next;
    });
  }

  const std::string scope_;
  ListRepository<T> list_;
};

}  // namespace mock
