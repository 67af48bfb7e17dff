#pragma once

// The endpoints of a template catalogue with its approval flow (device and configuration
// templates): list, submit, delete, and the administrator's pending list, approval and
// rejection (the router guards those three).

#include <string>

#include "internal/handler/catalogue_answers.h"
#include "internal/handler/response.h"
#include "internal/handler/text_limits.h"
#include "internal/platform/http.h"

namespace handler {

// The failure answers of one template catalogue. The body message is "请求体格式错误".
struct TemplateAnswers {
  ErrorAnswer listFailed;
  ErrorAnswer createFailed;
  ErrorAnswer notFound;  // every delete, approve and reject failure
  ErrorAnswer listPendingFailed;
};

template <class Service>
class TemplateHandler {
 public:
  using Record = typename Service::Record;

  TemplateHandler(const Service& templates, const TemplateAnswers& answers)
      : templates_(templates), answers_(answers) {}

  // GET: data {"items":[...approved],"total":n}.
  void List(http::Request& r, http::Response& w) const {
    auto items = templates_.List(r.context);
    if (!items) return writeError(w, answers_.listFailed);
    writeItems(w, std::move(*items));
  }
  // POST: data the stored (pending) template.
  void Create(http::Request& r, http::Response& w) const {
    Record tpl;
    if (!decodeBodyWithin(r.body, tpl, kCatalogueTexts)) return writeError(w, kBadBody);
    auto stored = templates_.Create(r.context, std::move(tpl));
    if (!stored) return writeError(w, answers_.createFailed);
    writeOK(w, toJson(*stored));
  }
  // DELETE /{id}: data {"deleted":true}.
  void Delete(http::Request& r, http::Response& w) const {
    if (!templates_.Delete(r.context, std::string(r.param("id"))))
      return writeError(w, answers_.notFound);
    writeDeleted(w);
  }
  // GET /pending: data {"items":[...pending],"total":n}.
  void ListPending(http::Request& r, http::Response& w) const {
    auto items = templates_.ListPending(r.context);
    if (!items) return writeError(w, answers_.listPendingFailed);
    writeItems(w, std::move(*items));
  }
  // POST /{id}/approve: data the approved template.
  void Approve(http::Request& r, http::Response& w) const {
    answerChanged(w, templates_.Approve(r.context, std::string(r.param("id"))));
  }
  // POST /{id}/reject: data the rejected template.
  void Reject(http::Request& r, http::Response& w) const {
    answerChanged(w, templates_.Reject(r.context, std::string(r.param("id"))));
  }

 private:
  static constexpr ErrorAnswer kBadBody{400, "BAD_REQUEST", "请求体格式错误"};

  void answerChanged(http::Response& w, const platform::Result<Record>& changed) const {
    if (!changed) return writeError(w, answers_.notFound);
    writeOK(w, toJson(*changed));
  }

  const Service& templates_;
  const TemplateAnswers answers_;
};

}  // namespace handler
