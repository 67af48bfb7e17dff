/*
 * Keeps device models in a generic list that holds each one packed: its fields without the
 * content, beside its JSON text. Reads run a callback over the view of a committed state; changes
 * run one over a batch and go through changeModels, which renews the condition index along with
 * the models. List and ScanPage both let listing choose the positions of a page, but List copies
 * those models out while ScanPage hands over the held state together with the positions.
 */
#include "internal/repository/mock/model_repository.h"

#include <limits>
#include <numeric>

#include "internal/platform/clock.h"

namespace mock {

namespace {

namespace bj = platform::json::bj;

// A model is kept as its JSON text (the file's, and the answers', item) beside its fields
// without the content: a content tree takes many times the size of its text, and pages and
// file writes copy the text as it is.
void packModel(domain::DeviceModel& m, std::string& text) {
  // Written to a local string first, so a failed write leaves `text` untouched and the content
  // tree in place. The tree is dropped only once the text that replaces it is complete.
  std::string written;
  if (!domain::appendJson(written, m)) return;  // kept as a tree
  text = std::move(written);
  m.ContentJSON.reset();
}

// Puts back the content that packModel dropped. A text that does not parse, is no object or has no
// object under "contentJson" leaves the model as it is, which also suits a model kept as a tree:
// it has no text and still has its content.
void unpackContent(const std::string& text, domain::DeviceModel& m) {
  auto v = platform::json::parse(text);
  if (!v || !v->is_object()) return;
  if (auto* content = v->get_object().if_contains("contentJson"); content && content->is_object())
    m.ContentJSON = std::move(content->get_object());
}

// Shares the kept text through its pointer, so nothing is parsed or copied.
void lendText(std::shared_ptr<const std::string> text, domain::DeviceModel& m) {
  m.JSONText.Text = std::move(text);
}

platform::Status writeModel(std::string& out, const domain::DeviceModel& m,
                            const std::string& text) {
  // No text means that packModel could not write this model. The write is tried again from the
  // fields, and its error, if any, reaches the caller.
  if (text.empty()) return domain::appendJson(out, m);
  out += text;
  return {};
}

// The last four members belong together: pack makes the text, and unpack, writePacked and lend
// rely on its being the JSON of the whole model. A change to one format has to be made in all of
// them.
const ListDescription<domain::DeviceModel> kModels{
    .fileName = "models.json",
    .scope = "model",
    .idPrefix = "m",
    .notFound = &ErrModelNotFound,
    .id = &domain::DeviceModel::ModelID,
    .loadOnFirstUse = true,
    .searchText = &domain::modelSearchText,
    .pack = &packModel,
    .unpack = &unpackContent,
    .writePacked = &writeModel,
    .lend = &lendText,
};

// Whole seconds, so two changes within the same second carry the same update time.
std::string now() {
  return platform::formatRFC3339Seconds(platform::Time::now());
}

// The positions of the models on the filter's page, among `total` that the filter keeps.
struct Listing {
  // Positions fit only the state they were taken from and must not be used on a later one.
  std::vector<std::size_t> page;
  std::size_t total = 0;
};

// (A template: the store's view type is its own.)
template <class View>
Listing listing(const View& items, const domain::ModelFilter& filter) {
  const domain::ModelMatcher matcher(filter);
  std::vector<std::size_t> hits;
  if (matcher.keepsAll()) {
    // No model is looked at: the page goes by their count.
    const auto w = domain::pageWindow(items.size(), filter.Page, filter.PageSize);
    // The window is half open: from 40 to 45 it gives five positions, 40 to 44.
    hits.resize(w.end - w.begin);
    std::iota(hits.begin(), hits.end(), w.begin);
    return {std::move(hits), items.size()};
  }
  // With a keyword, only the records whose text holds it are looked at.
  if (!matcher.keyword().empty()) {
    // These are only candidates: the matcher still tests each one, because the filter's other
    // conditions have not been looked at yet.
    hits = items.containing(matcher.keyword());
    std::erase_if(hits,
                  [&](std::size_t i) { return !matcher.matches(items[i], items.searchText(i)); });
  } else {
    for (std::size_t i = 0; i < items.size(); ++i)
      if (matcher.matches(items[i], items.searchText(i))) hits.push_back(i);
  }
  const auto w = domain::pageWindow(hits.size(), filter.Page, filter.PageSize);
  // Counted before the trimming below, as the total covers all matches and not just the page.
  const std::size_t total = hits.size();
  // The tail goes first, because erasing the front would shift the positions that w.end refers to.
  // With 45 hits and a window from 20 to 40, this leaves 40 hits and the next line the last 20 of
  // those.
  hits.erase(hits.begin() + static_cast<std::ptrdiff_t>(w.end), hits.end());
  hits.erase(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(w.begin));
  return {std::move(hits), total};
}

}  // namespace

// The callback builds the index for the models that were loaded; later states get theirs in
// changeModels.
ModelRepository::ModelRepository(std::string dataDir)
    : list_(std::move(dataDir), kModels,
            [](const View& items, Extra& extra) { extra.conditions = indexConditions(items); }) {}

std::shared_ptr<const ModelRepository::ConditionIndex> ModelRepository::indexConditions(
    const View& items) {
  auto index = std::make_shared<ConditionIndex>();
  std::size_t seen = 0;
  for (std::size_t i = 0; i < items.size() && seen < kConditionModelWindow; ++i) {
    if (items[i].ModelType != domain::kModelTypeCondition) continue;
    // Counted before the name is checked, so a condition model without a name also uses up a place
    // in the window.
    ++seen;
    if (items[i].ModelName && !items[i].ModelName->empty())
      index->emplace(items[i].ModelName->front(), i);  // the first of a name stays
  }
  return index;
}

// The index is rebuilt whole, not patched: an erase can shift positions, and a new name or type
// can change which model is the first of its name. The rebuild follows the edit so that it sees
// the changed models, and a failed edit skips it. `edit` has to return something that tests as
// true on success, as Result and Status do.
template <class F>
auto ModelRepository::changeModels(const platform::Context& ctx, const char* operation, F&& edit) {
  return list_.change(ctx, operation, [&](Batch& b) {
    auto result = edit(b);
    if (result) b.extra().conditions = indexConditions(b.view());
    return result;
  });
}

platform::Result<domain::ModelPage> ModelRepository::List(const platform::Context& ctx,
                                                          const domain::ModelFilter& filter) {
  return list_.read(ctx, "model.list",
                    [&](const View& items) -> platform::Result<domain::ModelPage> {
                      // Only the page is copied; the matches are counted in place.
                      const Listing l = listing(items, filter);
                      domain::ModelPage page;
                      page.Total = static_cast<std::int64_t>(l.total);
                      page.Items.reserve(l.page.size());
                      for (std::size_t i : l.page) page.Items.push_back(items.copy(i));
                      return page;
                    });
}

platform::Result<repository::PageScan<domain::DeviceModel>> ModelRepository::ScanPage(
    const platform::Context& ctx, const domain::ModelFilter& filter) {
  // Holds the state beyond this call, since the scan reads its models later and the chosen
  // positions count only there.
  auto state = list_.hold(ctx, "model.list");
  if (!state) return std::unexpected(state.error());
  Listing l = listing(list_.view(**state), filter);
  // The state is moved only now, after listing has read it. Moving l.page away leaves l.total
  // intact for the line below.
  return repository::PageScan<domain::DeviceModel>{list_.scan(std::move(*state), std::move(l.page)),
                                                   static_cast<std::int64_t>(l.total)};
}

platform::Result<domain::DeviceModel> ModelRepository::GetByID(const platform::Context& ctx,
                                                               const std::string& id) {
  return list_.read(
      ctx, "model.get", [&](const View& items) -> platform::Result<domain::DeviceModel> {
        // An unknown id gives a negative position, so the sign is tested before the cast to an
        // unsigned type.
        if (auto at = items.indexOf(id); at >= 0) return items.copy(static_cast<std::size_t>(at));
        return std::unexpected(ErrModelNotFound.withText(ErrModelNotFound.message() + ": " + id));
      });
}

platform::Result<domain::DeviceModel> ModelRepository::Create(const platform::Context& ctx,
                                                              const domain::DeviceModel& model) {
  return changeModels(ctx, "model.create", [&](Batch& b) -> platform::Result<domain::DeviceModel> {
    domain::DeviceModel stored = model;
    // With 12 models the search starts at m13. A caller that brings its own id, version or time
    // keeps them.
    if (stored.ModelID.empty()) stored.ModelID = b.freeId(static_cast<std::int64_t>(b.size()) + 1);
    if (stored.Version == 0) stored.Version = 1;
    if (stored.UpdatedAt.empty()) stored.UpdatedAt = now();
    // push can refuse the model; its error then ends the edit, and the index is not rebuilt.
    if (auto st = b.push(stored); !st) return std::unexpected(st.error());
    return stored;
  });
}

platform::Result<domain::DeviceModel> ModelRepository::Update(const platform::Context& ctx,
                                                              const domain::DeviceModel& model) {
  return changeModels(ctx, "model.update", [&](Batch& b) -> platform::Result<domain::DeviceModel> {
    auto at = b.indexOf(model.ModelID);
    if (at < 0) return std::unexpected(b.notFound(model.ModelID));
    const auto i = static_cast<std::size_t>(at);
    // Whatever version and update time the request carries are overwritten: a stored version 7
    // becomes 8 even if the request says 3.
    domain::DeviceModel next = model;
    // The version only rises; at the top of its range it stays there.
    next.Version =
        b[i].Version < std::numeric_limits<std::int64_t>::max() ? b[i].Version + 1 : b[i].Version;
    next.UpdatedAt = now();
    b.replace(i, next);
    return next;
  });
}

platform::Status ModelRepository::SetStatus(const platform::Context& ctx, const std::string& id,
                                            const std::string& status) {
  return changeModels(ctx, "model.set-status", [&](Batch& b) -> platform::Status {
    auto at = b.indexOf(id);
    if (at < 0) return std::unexpected(b.notFound(id));
    // Starts from the stored model because replace takes a whole record; the other fields, version
    // and update time included, carry over.
    domain::DeviceModel next = b.copy(static_cast<std::size_t>(at));
    next.Status = status;
    b.replace(static_cast<std::size_t>(at), std::move(next));
    return {};
  });
}

platform::Status ModelRepository::Delete(const platform::Context& ctx, const std::string& id) {
  return changeModels(ctx, "model.delete", [&](Batch& b) -> platform::Status {
    auto at = b.indexOf(id);
    if (at < 0) return std::unexpected(b.notFound(id));
    b.erase(static_cast<std::size_t>(at));
    return {};
  });
}

// An unknown name is no error but an empty optional. The same answer goes for a model beyond the
// index's window and for a name that is not the first of its model.
platform::Result<std::optional<domain::DeviceModel>> ModelRepository::FindConditionModel(
    const platform::Context& ctx, const std::string& name) {
  return list_.read(ctx, "model.list",
                    [&](const View& items) -> platform::Result<std::optional<domain::DeviceModel>> {
                      // Safe to dereference: Extra starts with an empty index, and indexConditions
                      // returns a newly made one.
                      const auto& index = *items.extra().conditions;
                      auto it = index.find(name);
                      if (it == index.end()) return std::nullopt;
                      return items.copy(it->second);
                    });
}

}  // namespace mock
