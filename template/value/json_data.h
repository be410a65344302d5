// JSON documents as template values.
//
// Contract: decodeJson() turns a document the JSON reader has accepted into a value: objects
// become JSON maps with sorted keys (of a repeated key the last member wins), arrays lists,
// numbers doubles, strings texts, null nothing. A number beyond the double range holds
// nothing; the first one is reported in error (empty otherwise) while decoding goes on.
// decodeJsonObject() does the same for a document known to be an object. Both consume the
// document's texts. Recursion depth is bounded by the reader's nesting limit.
//
// decodeJsonText() decodes a text that json::check() accepted straight into a value, with no
// document tree in between (data files of hundreds of megabytes). The result is the same as
// decodeJson's, except that with `integers` whole-number literals that fit 64 bits become
// Int values, and that with an owner, texts without escapes borrow from the text (the owner,
// counted, keeps it alive) instead of being copied. A number beyond the double range holds
// nothing; the first one is reported in error with its byte offset in errorAt.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "json/json.h"
#include "template/value/value.h"

namespace quilvaron::tmpl {

Value decodeJson(json::Value& doc, std::string& error);
Value decodeJsonObject(json::Value& doc, std::string& error);

// Keeps the text that decoded values borrow from alive.
struct KeptText final : Object {
  std::shared_ptr<const void> keep;
};

Value decodeJsonText(std::string_view text, const Object* owner, bool integers, std::string& error,
                     size_t& errorAt);

}  // namespace quilvaron::tmpl
