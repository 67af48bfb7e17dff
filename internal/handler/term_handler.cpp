/*
 * Turns term requests into calls on the term and translation services, and their results into JSON
 * answers. Where a request has a body, it is decoded before a service is called. The first step
 * that fails writes its error answer and ends the method, so a request gets one answer. Term lists
 * are written item by item from a scan, while single terms, matches and sync states are built as
 * JSON values first.
 */
#include "internal/handler/term_handler.h"

#include "internal/handler/params.h"
#include "internal/handler/response.h"
#include "internal/handler/text_limits.h"
#include "internal/platform/text.h"

namespace handler {

namespace json = platform::json;

namespace {

constexpr ErrorAnswer kBadBody{400, "BAD_REQUEST", "请求体格式错误"};
// Shares its code with kSyncStateFailed, so a client can tell the two failures apart by the
// message alone.
constexpr ErrorAnswer kSyncCompareFailed{500, "TERM_SYNC_FAILED", "词条版本比对失败"};
constexpr ErrorAnswer kListFailed{500, "TERM_LIST_FAILED", "查询词条失败"};
constexpr ErrorAnswer kCreateFailed{500, "TERM_CREATE_FAILED", "创建词条失败"};
constexpr ErrorAnswer kNotFound{404, "TERM_NOT_FOUND", "词条不存在"};
constexpr ErrorAnswer kMatchFailed{500, "TERM_MATCH_FAILED", "词条匹配失败"};
constexpr ErrorAnswer kSyncStateFailed{500, "TERM_SYNC_FAILED", "获取同步状态失败"};
constexpr ErrorAnswer kTextRequired{400, "TEXT_REQUIRED", "待翻译文本不能为空"};
// Only the code is fixed here, not a whole table row, because the message comes from the
// translation error at run time.
constexpr const char* kTranslateFailed = "TRANSLATE_FAILED";

std::string domainOrModel(const http::Request& r) {
  std::string d = r.query("domain");
  return d.empty() ? domain::kTermDomainModel : d;
}

}  // namespace

void TermHandler::List(http::Request& r, http::Response& w) const {
  if (const std::string version = r.query("version"); !version.empty()) {
    // A version that is not an integer is passed on as -1 rather than refused: "abc" asks for
    // changes since -1, while "7" asks for changes since 7.
    auto sync = terms_.ListSince(r.context, domainOrModel(r), parseDecimal(version).value_or(-1));
    if (!sync) return writeError(w, kSyncCompareFailed);
    // The list may be absent or present but empty. Both cases are answered here, which also keeps
    // the item list below from being reached with a null pointer.
    if (!sync->Items || sync->Items->size() == 0) {
      // Neither items nor total then.
      domain::TermSyncResult result;
      result.Unchanged = sync->Unchanged;
      result.Version = sync->Version;
      return writeOK(w, toJson(result));
    }
    // toJson(TermSyncResult), its items written one by one.
    return writeOKItems(
        w, R"({"unchanged":false,"version":)" + std::to_string(sync->Version) + R"(,"items":[)",
        itemsOf(sync->Items), "],\"total\":" + std::to_string(sync->Items->size()) + "}");
  }
  domain::TermFilter f;
  f.Domain = r.query("domain");
  f.Keyword = r.query("keyword");
  f.Page = parseDecimal(r.query("page")).value_or(1);
  f.PageSize = parseDecimal(r.query("pageSize")).value_or(20);
  auto page = terms_.List(r.context, f);
  if (!page) return writeError(w, kListFailed);
  // The domain goes in as the client gave it, possibly empty, unlike in the version branch. A
  // failure here does not fail the list: the terms are still sent, with version 0.
  auto state = terms_.SyncState(r.context, f.Domain);
  writeOKItems(w, R"({"items":[)", itemsOf(page->Items),
               "],\"page\":" + std::to_string(f.Page) + ",\"pageSize\":" +
                   std::to_string(f.PageSize) + ",\"total\":" + std::to_string(page->Total) +
                   ",\"version\":" + std::to_string(state ? state->Version : 0) + "}");
}

void TermHandler::Create(http::Request& r, http::Response& w) const {
  domain::Term t;
  if (!decodeBodyWithin(r.body, t, kCatalogueTexts)) return writeError(w, kBadBody);
  auto stored = terms_.Create(r.context, t);
  if (!stored) return writeError(w, kCreateFailed);
  writeOK(w, toJson(*stored));
}

void TermHandler::Update(http::Request& r, http::Response& w) const {
  domain::Term t;
  if (!decodeBodyWithin(r.body, t, kCatalogueTexts)) return writeError(w, kBadBody);
  // Must come after the decoding, which could otherwise overwrite the path id with one from the
  // body.
  t.TermID = r.param("termId");
  auto stored = terms_.Update(r.context, t);
  if (!stored) return writeError(w, kNotFound);
  writeOK(w, toJson(*stored));
}

void TermHandler::Match(http::Request& r, http::Response& w) const {
  std::vector<std::string> values;
  std::string domainName;
  auto body = json::parse(r.body);
  // The order matters: the parse result is tested before it is read, and the text limits are
  // checked before anything is copied into `values`.
  if (!body || !textsWithin(*body, kCatalogueTexts) ||
      !json::Fields().add("values", values).add("domain", domainName).decode(*body))
    return writeError(w, kBadBody);
  auto found = terms_.Match(r.context, values, domainName);
  if (!found) return writeError(w, kMatchFailed);
  // TermMatches iterates in byte order of its keys, as maps are written.
  bj::object data;
  for (const auto& [text, term] : *found) data.emplace(text, toJson(term));
  writeOK(w, data);
}

void TermHandler::SyncState(http::Request& r, http::Response& w) const {
  auto state = terms_.SyncState(r.context, domainOrModel(r));
  if (!state) return writeError(w, kSyncStateFailed);
  writeOK(w, toJson(*state));
}

void TermHandler::Translate(http::Request& r, http::Response& w) const {
  std::string text, target;
  auto body = json::parse(r.body);
  if (!body || !json::Fields().add("text", text).add("target", target).decode(*body))
    return writeError(w, kBadBody);
  // The trimmed text serves this test only: three spaces trim to nothing and answer 400, while " a
  // " passes and is translated with its spaces.
  if (platform::text::trimSpace(text).empty()) return writeError(w, kTextRequired);
  auto translation = translator_.Translate(r.context, text);
  if (!translation) return writeError(w, 503, kTranslateFailed, translation.error().message());
  bj::object data;
  data.emplace("translation", *translation);
  writeOK(w, data);
}

}  // namespace handler
