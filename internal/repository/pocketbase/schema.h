#pragma once

// The PocketBase collections the stores use, as kept in deploy/pocketbase/collections.json
// (the collections import format of the PocketBase versions with `_superusers`: each
// collection with its `fields` and its `indexes` as CREATE INDEX statements). The file is
// compiled into the program, so the server, the provisioning command and the test stand-in
// all read the same text.

#include <boost/json/object.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/error.h"

namespace pocketbase {

// One CREATE INDEX statement, read: `CREATE [UNIQUE] INDEX [IF NOT EXISTS] name ON table
// (col, ...) [WHERE ...]`, names with or without backticks, double quotes or brackets.
struct SchemaIndex {
  std::string name;
  std::string table;
  bool unique = false;
  std::vector<std::string> columns;
  std::string sql;  // the statement as written
};

struct SchemaField {
  std::string name;
  std::string type;  // text, number, bool, json, date, autodate, ...
  boost::json::object definition;
};

struct SchemaCollection {
  std::string name;
  std::vector<SchemaField> fields;
  std::vector<SchemaIndex> indexes;
  boost::json::object definition;  // the whole entry as written in the file

  const SchemaField* field(std::string_view name) const;
};

// The text of deploy/pocketbase/collections.json as it was at build time.
std::string_view bundledSchemaText();

// Reads an index statement; an error names what does not fit.
platform::Result<SchemaIndex> parseIndex(std::string_view sql);
// Reads one collection definition (an object with `name`, `fields` and `indexes`).
platform::Result<SchemaCollection> parseCollection(const boost::json::object& definition);
// Reads a whole schema text: a JSON array of collection definitions.
platform::Result<std::vector<SchemaCollection>> parseSchema(std::string_view text);

}  // namespace pocketbase
