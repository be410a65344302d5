// Places of an analysis written as the protocol wants them, and the names that stand there:
// shared by the server's requests and the features kept in files of their own.
//
// Contract: every function only reads the analysis. Offsets are byte offsets of the file's
// text; ranges are [begin, end). symbolAt() gives the shortest symbol of the file covering
// offset (its end included); declarationOf() the declaration a variable use reads, by the
// scopes of the file's structures (a variable declared in a control's pipeline or body is
// visible up to that control's end, else branches included), null when there is none.
#pragma once
#include <cstddef>
#include <string_view>

#include "tools/lsp/protocol.h"
#include "tools/lsp/server.h"

namespace lsp {

void writePosition(JsonWriter& w, const Server::Analysis& a, size_t file, size_t offset);
void writeRange(JsonWriter& w, const Server::Analysis& a, size_t file, size_t begin, size_t end);
void writeLocation(JsonWriter& w, const Server::Analysis& a, size_t file, size_t begin, size_t end);
// A TextEdit: the range and the text that replaces it.
void writeEdit(JsonWriter& w, const Server::Analysis& a, size_t file, size_t begin, size_t end, std::string_view text);

using tools::nameChar;  // a byte of a name

const quilvaron::Symbol* symbolAt(const Server::Analysis& a, size_t file, size_t offset);
const quilvaron::Symbol* declarationOf(const Server::Analysis& a, const quilvaron::Symbol& use);
// The file of the analysis a symbol stands in (a.names.size() when none).
size_t fileOf(const Server::Analysis& a, const quilvaron::Symbol& s);

}  // namespace lsp
