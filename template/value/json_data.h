// JSON documents as template values.
//
// Contract: decodeJsonText() decodes a text into a value, with no document tree in between
// (data files of hundreds of megabytes), checking its syntax as json::check() does in the same
// pass: it answers false for exactly the texts check() refuses (out is then unchanged, and the
// caller asks check() for the report). Objects become JSON maps with sorted keys (of a
// repeated key the last member wins), arrays lists, numbers doubles (with `integers`,
// whole-number literals that fit 64 bits become Int values), strings texts, null nothing. The
// whole document lives in one Store: containers as runs of cells and entries, keys once per
// distinct key, texts that decoding changes (or all texts, without an owner) copied into it;
// with an owner, the other texts borrow from the text, which the owner (counted by the store)
// keeps alive. A number beyond the double range holds nothing; the first one is reported in
// error with its byte offset in errorAt (the decoding still succeeds). Decoding never
// recurses: a document nested as deep as the checker allows decodes on any thread stack.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "template/value/value.h"

namespace quilvaron::tmpl {

// Keeps the text that decoded values borrow from alive.
struct KeptText final : Object {
  std::shared_ptr<const void> keep;
};

bool decodeJsonText(std::string_view text, const Object* owner, bool integers, Value& out, std::string& error,
                    size_t& errorAt);

}  // namespace quilvaron::tmpl
