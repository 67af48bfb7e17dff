#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "internal/domain/device_model.h"
#include "internal/repository/model_repository.h"
#include "internal/service/model_import_records.h"
#include "internal/service/modelxml/json_tree.h"
#include "internal/service/term_service.h"
#include "internal/service/translate_service.h"

namespace service {

// Turns an uploaded model file into a catalogue entry in the three steps the front end drives
// (prepare, match, publish; the front end holds the XML in between), and writes a stored model
// back out as XML. Every term it touches belongs to the domain "model". Keeps no state and
// takes no lock of its own; the collaborators must outlive it.
class ModelImportService {
 public:
  // `maxExportBytes` bounds the XML that Match and Serialize write, and with it the memory one
  // answer takes: Publish refuses a model whose XML would pass it, and Serialize a stored one.
  ModelImportService(std::shared_ptr<repository::ModelRepository> models, const TermService& terms,
                     const TranslateService& translator, std::size_t maxExportBytes = SIZE_MAX)
      : models_(std::move(models)),
        terms_(terms),
        translator_(translator),
        maxExportBytes_(maxExportBytes) {}

  // The model type, metadata and text fields (anchored ones included) of the file; the
  // ParseError of the file when it cannot be read, typed or validated. Changes nothing.
  platform::Result<ImportPrepare> Prepare(std::string_view xml) const;

  // Ties every unanchored Chinese text of the file to a term: the distinct texts are looked up
  // at once, the ones without a term or without English are translated in one batch (a failed
  // translation is logged and the match goes on without English), missing terms are ensured
  // once per text, and the anchors are written into the file (a ParseError when it would pass
  // the export limit). Mappings come in field order. Terms created or updated before a failure
  // stay.
  platform::Result<ImportMatchResult> Match(const platform::Context& ctx,
                                            std::string_view xml) const;

  // Stores the file as an "active" model with the normalised tree as its content, after
  // ensuring terms for its name (the request's, else the file's) and remark, with the English
  // texts given or translated. Fails with the file's ParseError, a SerializeError when its XML
  // would pass the export limit, or the store's error.
  platform::Result<domain::DeviceModel> Publish(const platform::Context& ctx,
                                                const ImportPublishRequest& req) const;

  struct Exported {
    std::string Name;  // the model's first name entry, "" when it has none
    modelxml::PiecedDocument XML;
  };
  // The stored model `id` as an XML document, to be written piece by piece; a SerializeError
  // when it would pass the export limit.
  platform::Result<Exported> Serialize(const platform::Context& ctx, const std::string& id) const;

 private:
  // The anchor of the term for `text` (trimmed), created when missing; a non-empty `english`
  // is written to the term (status "manual") when it differs, else a new term takes its
  // translation from `translated` (a failed write of the English keeps the term as it was).
  // "" for a blank text; the store's error when the term can be neither found nor created.
  platform::Result<std::string> ensureTermWithEn(const TermUnit& unit, std::string_view text,
                                                 std::string_view english,
                                                 const Translations& translated) const;

  struct NamedText {
    std::string Text;
    std::string English;
  };
  // Machine translations of the trimmed texts that have no term yet and were given no English
  // (a failure is logged and gives ""), keyed by the trimmed text.
  Translations translateNew(const platform::Context& ctx,
                            const std::vector<NamedText>& texts) const;

  std::shared_ptr<repository::ModelRepository> models_;
  const TermService& terms_;
  const TranslateService& translator_;
  const std::size_t maxExportBytes_;
};

}  // namespace service
