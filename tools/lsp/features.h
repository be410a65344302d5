// The requests the server answers from an analysis beyond hover, completion and definition,
// one file each: quick fixes (actions.cpp), the occurrences of a template or a variable for
// references, highlights and renames (rename.cpp), folding ranges and the symbol outline
// (folding.cpp), signature help (signature.cpp) and semantic tokens (tokens.cpp).
//
// Contract: each only reads the analysis and returns the JSON text of the request's result;
// none throws for any text or place. file is an index of the analysis; offsets are bytes.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tools/lsp/server.h"

namespace lsp {

// Diagnostics published per document; one more says how many were left out.
inline constexpr size_t kMaxDiagnostics = 1000;
// The check stops after this many findings per file of a group: how many were left out is
// told exactly up to there, and as "and more" past it (a huge document is answered at once).
inline constexpr size_t kCountedFindings = 10 * kMaxDiagnostics;

// Parses and checks the texts of a (uris, names, texts, positions and generator set) and fills
// in the rest: parse errors, findings (at most kCountedFindings per file), symbols and
// outlines.
void checkGroup(Server::Analysis& a);

// Quick fixes for the findings and the parse error of file on the lines [firstLine, lastLine]
// (from 0), as tools/common/fixes derives them: the certain ones preferred. An edit that
// needs a trial is tried on a copy of the group, at most a few per request.
std::string codeActions(const Server::Analysis& a, size_t file, size_t firstLine, size_t lastLine);

// Every place of the template or variable at offset: a template's definitions and invocations
// in every file of the group, a variable's declaration and the uses that read it. Empty when
// offset names neither.
std::vector<const quilvaron::Symbol*> occurrences(const Server::Analysis& a, size_t file, size_t offset);
std::string references(const Server::Analysis& a, size_t file, size_t offset, bool withDeclaration);
std::string documentHighlight(const Server::Analysis& a, size_t file, size_t offset);
// The range a rename at offset would change ("null" when nothing there can be renamed).
std::string prepareRename(const Server::Analysis& a, size_t file, size_t offset);
// A WorkspaceEdit; or, when the rename cannot be done, empty with error set.
std::string rename(const Server::Analysis& a, size_t file, size_t offset, std::string_view newName, std::string& error);

std::string foldingRanges(const Server::Analysis& a, size_t file);
// Each define and block of the file with the blocks inside it as children.
std::string documentSymbols(const Server::Analysis& a, size_t file);
// The templates defined in the group whose names hold query (any case), as SymbolInformation.
std::string workspaceSymbols(const Server::Analysis& a, std::string_view query);

std::string signatureHelp(const Server::Analysis& a, size_t file, size_t offset);

// The legend's token types, in order, and the tokens of a file.
const std::vector<std::string_view>& semanticTokenTypes();
std::string semanticTokens(const Server::Analysis& a, size_t file);

}  // namespace lsp
