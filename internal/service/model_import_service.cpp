/*
 * Reads model XML, ties its Chinese texts to terms, and stores a model or writes a stored one out
 * again. Match and Publish keep the same order: parse, look up terms, fetch machine translations,
 * and only then open a term unit for the writes; the anchored XML or the stored model follows once
 * that unit has succeeded. A failed translation or a failed write of English is tolerated, while a
 * failure to parse the file or to ensure a term ends the call.
 */
#include "internal/service/model_import_service.h"

#include <unordered_map>
#include <unordered_set>

#include "internal/platform/log.h"
#include "internal/platform/quote.h"
#include "internal/platform/text.h"
#include "internal/service/modelxml/json_tree.h"
#include "internal/service/modelxml/model_parse.h"

namespace service {

namespace {

using platform::text::trimSpace;

constexpr const char* kDomain = domain::kTermDomainModel;
constexpr const char* kStatusActive = "active";

void warn(const std::string& message) {
  platform::logWarning("[WARN] modelimport: " + message);
}

}  // namespace

platform::Result<ImportPrepare> ModelImportService::Prepare(std::string_view xml) const {
  auto parsed = modelxml::ParseWithTextFields(xml, domain::kMaxModelElementDepth);
  if (!parsed) return std::unexpected(parsed.error());
  ImportPrepare out;
  out.ModelType = parsed->Parsed.ModelType;
  out.Meta = std::move(parsed->Parsed.Meta);
  out.TextFields = std::move(parsed->TextFields);
  // Counted from the list in `out`, because the parsed one has just been moved away.
  out.FieldCount = static_cast<std::int64_t>(out.TextFields.size());
  return out;
}

platform::Result<ImportMatchResult> ModelImportService::Match(const platform::Context& ctx,
                                                              std::string_view xml) const {
  auto fields = modelxml::ExtractTextFromXML(xml, domain::kMaxModelElementDepth);
  if (!fields) return std::unexpected(fields.error());

  // The distinct texts of the fields without anchor, in order of first appearance.
  std::vector<std::string> texts;
  // Holds views into the values of `fields`, which must therefore stay unchanged while the set is
  // in use. Texts are compared trimmed, so " A" and "A" count as one.
  std::unordered_set<std::string_view> seen;
  for (const auto& f : *fields) {
    if (!f.ExistingAnchor.empty()) continue;
    std::string_view t = trimSpace(f.Value);
    if (!t.empty() && seen.insert(t).second) texts.emplace_back(t);
  }

  auto found = terms_.Match(ctx, texts, kDomain);
  if (!found) return std::unexpected(found.error());

  // Texts to translate are those without a term and those whose term has no English. With texts A,
  // B and C, where A has a term with English and B one without, this list becomes B, C, while
  // `missing` below holds only C and Matched is 2.
  std::vector<std::string> untranslated;
  for (const auto& t : texts) {
    auto it = found->find(t);
    if (it == found->end() || it->second.EnUS.empty()) untranslated.push_back(t);
  }
  Translations english;
  if (!untranslated.empty()) {
    auto got = translator_.TranslateBatch(ctx, untranslated);
    if (got)
      english = std::move(*got);
    else
      warn("batch translate failed, en_us left empty: " + got.error().message());
  }
  // Gives an empty view for a text that was not sent, that came back without an entry, or whose
  // batch failed. The view points into `english`, so that map must not change while the unit runs.
  auto englishOf = [&](const std::string& t) -> std::string_view {
    auto it = english.find(t);
    return it == english.end() ? std::string_view() : std::string_view(it->second);
  };

  // The texts without a term are the ones the unit may create terms for.
  std::vector<std::string> missing;
  for (const auto& t : texts)
    if (!found->contains(t)) missing.push_back(t);

  ImportMatchResult out;
  // The unit below changes terms inside `found` but adds none, as new ones go to `ensured`, so
  // this counts only terms that existed before.
  out.Matched = static_cast<std::int64_t>(found->size());
  // Every term created or brought up to date here is stored in one unit.
  auto stored = terms_.InUnit(ctx, kDomain, missing, [&](TermUnit& unit) -> platform::Status {
    // Stores the English text on `term`, keeping the stored term when that works.
    auto writeEnglish = [&](domain::Term& term, std::string_view en) {
      term.EnUS = en;
      term.TranslateStatus = domain::kTranslateAuto;
      // An error here is dropped on purpose of the mapping: the callers go on to read only the
      // anchor, which does not depend on the English being stored.
      if (auto updated = unit.Update(term)) term = std::move(*updated);
    };
    std::unordered_map<std::string, std::string> ensured;  // text -> anchor of its new term
    std::unordered_set<std::string> englishWritten;        // found terms brought up to date
    for (const auto& f : *fields) {
      if (!f.ExistingAnchor.empty()) continue;
      // Must be trimmed exactly as in the first pass, because `found`, `missing` and `english` are
      // all keyed by the trimmed text. The loop runs over fields and not over distinct texts, so a
      // text used in three fields gives three mappings with one anchor.
      const std::string text(trimSpace(f.Value));
      if (text.empty()) continue;
      std::string anchor;
      if (auto it = found->find(text); it != found->end()) {
        // A text shared by several fields has its English written once.
        std::string_view en = englishOf(text);
        // Terms that already had English were not sent for translation, which keeps their text
        // from being replaced by a machine one.
        if (!en.empty() && englishWritten.insert(text).second) writeEnglish(it->second, en);
        anchor = it->second.Anchor;
      } else if (auto e = ensured.find(text); e != ensured.end()) {
        anchor = e->second;
      } else {
        auto term = unit.Ensure(text, kDomain);
        if (!term) return std::unexpected(term.error());
        if (std::string_view en = englishOf(text); !en.empty()) writeEnglish(*term, en);
        anchor = term->Anchor;
        // Later fields with the same text take the anchor from here, so Ensure runs once per text
        // and Created counts texts, not fields. The anchor is copied, since the local one is moved
        // into the mapping below.
        ensured.emplace(text, anchor);
        ++out.Created;
      }
      out.Mappings.push_back({f.Path, std::move(anchor)});
    }
    return {};
  });
  if (!stored) return std::unexpected(stored.error());

  // The document is read afresh from `xml` with the same depth bound as above, so the paths taken
  // from the fields refer to the same elements.
  auto anchored = modelxml::ApplyAnchorsToXML(xml, out.Mappings, maxExportBytes_,
                                              domain::kMaxModelElementDepth);
  if (!anchored) return std::unexpected(anchored.error());
  out.XML = std::move(*anchored);
  return out;
}

platform::Result<std::string> ModelImportService::ensureTermWithEn(
    const TermUnit& unit, std::string_view text, std::string_view english,
    const Translations& translated) const {
  const std::string zh(trimSpace(text));
  if (zh.empty()) return "";
  const std::string en(trimSpace(english));

  // Looks the text up again inside the unit, since translateNew asked before the unit was opened
  // and a term may have appeared since.
  auto found = unit.Match({zh}, kDomain);
  if (!found) return std::unexpected(found.error());
  if (auto it = found->find(zh); it != found->end()) {
    domain::Term& term = it->second;
    // English given with the request replaces what is stored, but a machine translation is not
    // used for a term that was found. Both sides are compared after trimming the request, so "
    // Pump " against a stored "Pump" causes no write.
    if (!en.empty() && en != term.EnUS) {
      term.EnUS = en;
      term.TranslateStatus = domain::kTranslateManual;
      if (auto stored = unit.Update(term)) term = std::move(*stored);
    }
    return term.Anchor;
  }

  auto term = unit.Ensure(zh, kDomain);
  if (!term) return std::unexpected(term.error());
  if (!en.empty()) {
    term->EnUS = en;
    // The request's English comes before the translator's, and the status records which of the two
    // was used.
    term->TranslateStatus = domain::kTranslateManual;
  } else if (auto got = translated.find(zh); got != translated.end() && !got->second.empty()) {
    term->EnUS = got->second;
    term->TranslateStatus = domain::kTranslateAuto;
  }
  // Without any English there is nothing to add to the ensured term, so the second write is
  // skipped. If the write fails, the anchor from Ensure is still returned.
  if (!term->EnUS.empty())
    if (auto stored = unit.Update(*term)) *term = std::move(*stored);
  return term->Anchor;
}

Translations ModelImportService::translateNew(const platform::Context& ctx,
                                              const std::vector<NamedText>& texts) const {
  Translations out;
  for (const auto& [text, english] : texts) {
    const std::string zh(trimSpace(text));
    // A name and a remark with the same text are translated once, through the check on `out`.
    if (zh.empty() || !trimSpace(english).empty() || out.contains(zh)) continue;
    auto found = terms_.Match(ctx, {zh}, kDomain);
    // A failed lookup counts as "no term": the text is translated anyway, and the lookup inside
    // the unit decides whether the result is used.
    if (found && found->contains(zh)) continue;
    auto got = translator_.Translate(ctx, zh);
    if (!got) {
      warn("translate " + platform::quote(zh) +
           " failed, en_us left empty: " + got.error().message());
      // The empty string gives the move below a value to take. Its entry in `out` also stops a
      // repeated text from being tried again, and ensureTermWithEn treats it as no translation.
      got = std::string();
    }
    out.emplace(zh, std::move(*got));
  }
  return out;
}

platform::Result<domain::DeviceModel> ModelImportService::Publish(
    const platform::Context& ctx, const ImportPublishRequest& req) const {
  auto parsed = modelxml::Parse(req.XML, domain::kMaxModelElementDepth);
  if (!parsed) return std::unexpected(parsed.error());
  bj::value content = modelxml::NormalizeI18nTree(parsed->Tree);
  // A model that could not be exported within the limit is not stored.
  if (auto xml = modelxml::Serialize(content, maxExportBytes_); !xml)
    return std::unexpected(xml.error());

  std::string name(trimSpace(req.ModelName));
  if (name.empty()) {
    // When the file has no name either, or one that is not a string, the name stays empty; no term
    // is made for it and its anchor is "".
    if (const auto* n = parsed->Meta.if_contains("name"); n != nullptr && n->is_string())
      name = n->get_string();
  }
  const std::string remark(trimSpace(req.Remark));
  // Translations are fetched before the unit, so that no store waits for the translator.
  const Translations translated =
      translateNew(ctx, {{name, req.ModelNameEn}, {remark, req.RemarkEn}});
  std::string nameAnchor, remarkAnchor;
  std::vector<std::string> ensureTexts;
  for (const std::string& t : {name, remark})
    if (!t.empty()) ensureTexts.push_back(t);
  auto stored = terms_.InUnit(ctx, kDomain, ensureTexts, [&](TermUnit& unit) -> platform::Status {
    auto named = ensureTermWithEn(unit, name, req.ModelNameEn, translated);
    if (!named) return std::unexpected(named.error());
    auto remarked = ensureTermWithEn(unit, remark, req.RemarkEn, translated);
    if (!remarked) return std::unexpected(remarked.error());
    // The anchors are handed out only after both terms have succeeded.
    nameAnchor = std::move(*named);
    remarkAnchor = std::move(*remarked);
    return {};
  });
  if (!stored) return std::unexpected(stored.error());

  domain::DeviceModel model;
  // Name and remark are each stored as a pair of text and anchor; a blank remark gives two empty
  // strings, not an empty list.
  model.ModelName = std::vector<std::string>{name, nameAnchor};
  model.Remark = std::vector<std::string>{remark, remarkAnchor};
  model.ModelType = parsed->ModelType;
  model.GroupID = req.GroupID;
  model.Version = req.Version;
  model.Status = kStatusActive;
  // Serialize above has already refused a tree that is not an object. The content is moved out
  // here, so it must not be read after this line.
  if (content.is_object()) model.ContentJSON = std::move(content.get_object());
  model.UsageConditions = req.UsageConditions.value_or(bj::object());
  // The model is stored last, so a failed term unit leaves no model behind.
  return models_->Create(ctx, model);
}

platform::Result<ModelImportService::Exported> ModelImportService::Serialize(
    const platform::Context& ctx, const std::string& id) const {
  auto model = models_->GetByID(ctx, id);
  if (!model) return std::unexpected(model.error());
  // A model without content keeps the null tree, which SerializeInPieces refuses for having no
  // root element.
  bj::value tree = nullptr;
  if (model->ContentJSON) tree = *model->ContentJSON;
  auto xml = modelxml::SerializeInPieces(tree, maxExportBytes_);
  if (!xml) return std::unexpected(xml.error());
  std::string name;
  // The first entry is the text of the name; Publish puts the anchor second.
  if (model->ModelName && !model->ModelName->empty()) name = model->ModelName->front();
  return Exported{std::move(name), std::move(*xml)};
}

}  // namespace service
