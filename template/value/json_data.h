// JSON documents as template values.
//
// Contract: decodeJson() turns a document the JSON reader has accepted into a value: objects
// become JSON maps with sorted keys (of a repeated key the last member wins), arrays lists,
// numbers doubles, strings texts, null nothing. A number beyond the double range holds
// nothing; the first one is reported in error (empty otherwise) while decoding goes on.
// decodeJsonObject() does the same for a document known to be an object. Both consume the
// document's texts. Recursion depth is bounded by the reader's nesting limit.
#pragma once
#include <string>

#include "json/json.h"
#include "template/value/value.h"

namespace quilvaron::tmpl {

Value decodeJson(json::Value& doc, std::string& error);
Value decodeJsonObject(json::Value& doc, std::string& error);

}  // namespace quilvaron::tmpl
