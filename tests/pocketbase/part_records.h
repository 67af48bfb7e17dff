#pragma once

// The records a test made the stand-in create (alone or in batches), as "collection body" lines
// in request order,
// with every record id written as "collection#N" (its creation index in that collection), so
// that expected parent ids can be written down.

#include <map>
#include <string>
#include <vector>

#include "internal/platform/json.h"
#include "support/pocketbase_stand_in.h"

namespace pbtest {

inline std::vector<std::string> createdRecords(const support::PocketBaseStandIn& pb) {
  const std::string prefix = "/api/collections/";
  std::map<std::string, std::string> names;
  std::vector<std::pair<std::string, std::string>> posts;
  // Creates sent alone or in batches, each body in the order sent without the id the store
  // chose for it.
  std::vector<std::pair<std::string, std::string>> creates;
  auto withoutId = [](const boost::json::value& sent) {
    boost::json::object body;
    if (sent.is_object())
      for (const auto& kv : sent.get_object())
        if (kv.key() != "id") body[kv.key()] = kv.value();
    return platform::json::toText(body).value_or("");
  };
  for (const auto& r : pb.requests()) {
    if (r.method == "POST" && r.path.starts_with(prefix))
      creates.emplace_back(r.path, withoutId(r.json()));
    if (r.path != "/api/batch") continue;
    const boost::json::value batch = r.json();
    for (const auto& w : batch.at("requests").as_array())
      if (w.at("method") == "POST")
        creates.emplace_back(std::string(w.at("url").as_string()), withoutId(w.at("body")));
  }
  for (const auto& [path, body] : creates) {
    if (!path.starts_with(prefix)) continue;
    std::string collection = path.substr(prefix.size());
    collection = collection.substr(0, collection.find('/'));
    posts.emplace_back(collection, body);
    if (names.count(collection + "#")) continue;
    names[collection + "#"] = "";
    auto records = pb.records(collection);
    for (std::size_t i = 0; i < records.size(); ++i)
      names[std::string(records[i]["id"].as_string())] = collection + "#" + std::to_string(i);
  }
  std::vector<std::string> out;
  for (auto& [collection, body] : posts) {
    for (const auto& [id, name] : names) {
      if (name.empty()) continue;
      for (auto at = body.find(id); at != std::string::npos; at = body.find(id, at))
        body.replace(at, id.size(), name);
    }
    out.push_back(collection + " " + body);
  }
  return out;
}

}  // namespace pbtest
