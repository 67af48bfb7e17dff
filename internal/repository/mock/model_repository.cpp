#include "internal/repository/mock/model_repository.h"

#include <limits>

#include "internal/platform/clock.h"

namespace mock {

namespace {

using Models = std::vector<domain::DeviceModel>;
using Batch = ListRepository<domain::DeviceModel>::Batch;

const ListDescription<domain::DeviceModel> kModels{
    .fileName = "models.json",
    .scope = "model",
    .idPrefix = "m",
    .notFound = &ErrModelNotFound,
    .id = &domain::DeviceModel::ModelID,
    .loadOnFirstUse = true,
};

std::string now() {
  return platform::formatRFC3339Seconds(platform::Time::now());
}

}  // namespace

ModelRepository::ModelRepository(std::string dataDir) : list_(std::move(dataDir), kModels) {}

platform::Result<domain::ModelPage> ModelRepository::List(const platform::Context& ctx,
                                                          const domain::ModelFilter& filter) {
  const domain::ModelMatcher matches(filter);
  return list_.read(ctx, "model.list",
                    [&](const Models& items) -> platform::Result<domain::ModelPage> {
                      // Only the page is copied; the matches are counted in place.
                      std::vector<const domain::DeviceModel*> hits;
                      for (const auto& m : items)
                        if (matches(m)) hits.push_back(&m);
                      auto w = domain::pageWindow(hits.size(), filter.Page, filter.PageSize);
                      domain::ModelPage page;
                      page.Total = static_cast<std::int64_t>(hits.size());
                      page.Items.reserve(w.end - w.begin);
                      for (auto i = w.begin; i < w.end; ++i) page.Items.push_back(*hits[i]);
                      return page;
                    });
}

platform::Result<domain::DeviceModel> ModelRepository::GetByID(const platform::Context& ctx,
                                                               const std::string& id) {
  return list_.read(
      ctx, "model.get", [&](const Models& items) -> platform::Result<domain::DeviceModel> {
        for (const auto& m : items)
          if (m.ModelID == id) return m;
        return std::unexpected(ErrModelNotFound.withText(ErrModelNotFound.message() + ": " + id));
      });
}

platform::Result<domain::DeviceModel> ModelRepository::Create(const platform::Context& ctx,
                                                              const domain::DeviceModel& model) {
  return list_.change(ctx, "model.create", [&](Batch& b) -> platform::Result<domain::DeviceModel> {
    domain::DeviceModel stored = model;
    if (stored.ModelID.empty())
      stored.ModelID = b.freeId(static_cast<std::int64_t>(b.items.size()) + 1);
    if (stored.Version == 0) stored.Version = 1;
    if (stored.UpdatedAt.empty()) stored.UpdatedAt = now();
    b.items.push_back(stored);
    conditionIndex_.store(nullptr);
    return stored;
  });
}

platform::Result<domain::DeviceModel> ModelRepository::Update(const platform::Context& ctx,
                                                              const domain::DeviceModel& model) {
  return list_.change(ctx, "model.update", [&](Batch& b) -> platform::Result<domain::DeviceModel> {
    domain::DeviceModel* stored = b.find(model.ModelID);
    if (stored == nullptr) return std::unexpected(b.notFound(model.ModelID));
    domain::DeviceModel next = model;
    // The version only rises; at the top of its range it stays there.
    next.Version = stored->Version < std::numeric_limits<std::int64_t>::max() ? stored->Version + 1
                                                                              : stored->Version;
    next.UpdatedAt = now();
    *stored = next;
    conditionIndex_.store(nullptr);
    return next;
  });
}

platform::Status ModelRepository::SetStatus(const platform::Context& ctx, const std::string& id,
                                            const std::string& status) {
  return list_.change(ctx, "model.set-status", [&](Batch& b) -> platform::Status {
    domain::DeviceModel* stored = b.find(id);
    if (stored == nullptr) return std::unexpected(b.notFound(id));
    stored->Status = status;
    return {};
  });
}

platform::Status ModelRepository::Delete(const platform::Context& ctx, const std::string& id) {
  return list_.change(ctx, "model.delete", [&](Batch& b) -> platform::Status {
    domain::DeviceModel* stored = b.find(id);
    if (stored == nullptr) return std::unexpected(b.notFound(id));
    b.items.erase(b.items.begin() + (stored - b.items.data()));
    conditionIndex_.store(nullptr);
    return {};
  });
}

platform::Result<std::optional<domain::DeviceModel>> ModelRepository::FindConditionModel(
    const platform::Context& ctx, const std::string& name) {
  return list_.read(
      ctx, "model.list",
      [&](const Models& items) -> platform::Result<std::optional<domain::DeviceModel>> {
        std::shared_ptr<const ConditionIndex> index = conditionIndex_.load();
        if (!index) {
          auto built = std::make_shared<ConditionIndex>();
          std::size_t seen = 0;
          for (std::size_t i = 0; i < items.size() && seen < kConditionModelWindow; ++i) {
            if (items[i].ModelType != domain::kModelTypeCondition) continue;
            ++seen;
            if (items[i].ModelName && !items[i].ModelName->empty())
              built->emplace(items[i].ModelName->front(), i);  // the first of a name stays
          }
          index = built;
          conditionIndex_.store(index);
        }
        auto it = index->find(name);
        if (it == index->end()) return std::nullopt;
        return items[it->second];
      });
}

}  // namespace mock
