/*
 * Carries dictionary terms and sync records between their structs and JSON. A term can be written
 * as a value or directly as text and is read back by decodeJson; the two sync types are only
 * written. The two term writers and the reader each spell out the same eleven keys, so a renamed
 * or added key must be changed in all three.
 */
#include "internal/domain/term.h"

#include "internal/platform/json_text.h"

namespace domain {

namespace json = platform::json;
namespace bj = json::bj;

bj::value toJson(const Term& t) {
  return json::ObjectBuilder()
      .add("termId", t.TermID)
      .add("anchor", t.Anchor)
      .add("domain", t.Domain)
      .add("zhCn", t.ZhCN)
      .addNonEmpty("enUs", t.EnUS)
      .addNonEmpty("source", t.Source)
      .add("reviewed", t.Reviewed)
      .addNonEmpty("contentHash", t.ContentHash)
      .addNonEmpty("translateStatus", t.TranslateStatus)
      .add("createdAt", t.CreatedAt)
      .add("updatedAt", t.UpdatedAt);
}

// Key order and the split between plain and NonEmpty calls must match toJson(const Term&), or the
// same term would read differently depending on which writer produced it.
platform::Status appendJson(std::string& out, const Term& t) {
  json::ObjectText o(out);
  o.text("termId", t.TermID);
  o.text("anchor", t.Anchor);
  o.text("domain", t.Domain);
  o.text("zhCn", t.ZhCN);
  o.textNonEmpty("enUs", t.EnUS);
  o.textNonEmpty("source", t.Source);
  o.boolean("reviewed", t.Reviewed);
  o.textNonEmpty("contentHash", t.ContentHash);
  o.textNonEmpty("translateStatus", t.TranslateStatus);
  o.text("createdAt", t.CreatedAt);
  o.text("updatedAt", t.UpdatedAt);
  return {};
}

platform::Status decodeJson(const bj::value& v, Term& t) {
  return json::Fields()
      .add("termId", t.TermID)
      .add("anchor", t.Anchor)
      .add("domain", t.Domain)
      .add("zhCn", t.ZhCN)
      .add("enUs", t.EnUS)
      .add("source", t.Source)
      .add("reviewed", t.Reviewed)
      .add("contentHash", t.ContentHash)
      .add("translateStatus", t.TranslateStatus)
      .add("createdAt", t.CreatedAt)
      .add("updatedAt", t.UpdatedAt)
      .decode(v);
}

bj::value toJson(const SyncState& s) {
  return json::ObjectBuilder()
      .add("domain", s.Domain)
      .add("version", s.Version)
      .add("tombstones", s.Tombstones)
      .add("updatedAt", s.UpdatedAt);
}

// "items" and "total" are tested separately. With Unchanged true, Version 7 and nothing else set,
// the result is {"unchanged":true,"version":7}.
bj::value toJson(const TermSyncResult& r) {
  return json::ObjectBuilder()
      .add("unchanged", r.Unchanged)
      .add("version", r.Version)
      .addIf(!r.Items.empty(), "items", r.Items)
      .addIf(r.Total != 0, "total", r.Total);
}

}  // namespace domain
