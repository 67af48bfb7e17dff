#pragma once

// The decomposition of a device model's content tree into the part records of the relational
// store: descriptions, configuration groups and items, node blocks, nodes and their base-class
// references (host and peripheral); devices, attributes, events, methods and method parameters
// (base class); items (condition model). The server writes these records and never reads them
// back. A record below another names it in a relation field with cascade delete.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/domain/device_model.h"
#include "internal/platform/context.h"
#include "internal/repository/pocketbase/client.h"

namespace pocketbase {

// The creates of the part records of `model` under the main record `modelId`, as requests of
// a Client::Batch, depth first in entry order, each under a new id that the records below it
// name (their relation to it), so that sent in this order every record's parent exists before
// it. The top-level records (descriptions, configuration groups, node blocks, base-class
// devices, condition items) also name the archive record `archiveId` they belong to: deleting
// that archive deletes them and, through their relations, every record below them. A model
// without content, or of an unknown type, has none.
bj::array partRequests(const std::string& modelId, const std::string& archiveId,
                       const domain::DeviceModel& model);

// The element object that holds a model's parts: the value of the single root key when the
// content has exactly one key, that key is a known root and its value is an object; else the
// content itself.
const bj::object& unwrapRoot(const bj::object& content);

// The entries of `key`: none when missing or null, the elements of a list, else the value
// itself as the only entry.
std::vector<const bj::value*> entriesOf(const bj::object& element, std::string_view key);

// The text of a value: "" for null; a string as it is; the first element of a list when it is
// a string, else ""; the JSON text of any other value.
std::string textOf(const bj::value& v);
// textOf the value of `key`; "" when missing.
std::string strOrFirst(const bj::object& element, std::string_view key);

// For each (source key, target name) pair whose source value is a list of two or more strings
// whose second begins with "i18n_", target name -> that anchor. Null when no pair qualifies.
bj::value i18nAnchorsOf(const bj::object& element,
                        const std::vector<std::pair<std::string_view, std::string_view>>& pairs);

}  // namespace pocketbase
