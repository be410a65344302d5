// Every fixed limit of the engine and its JSON reader, each with the reason it has.
//
// Contract: the constants below are the only place these limits are set; the stages refer to
// them (some under a local name). They live here, below every layer, so that the JSON reader,
// the values and the template stages read one list. Changing one changes the behaviour the
// messages and the tests describe.
#pragma once
#include <cstddef>
#include <cstdint>

namespace quilvaron::limits {

// Parentheses, control structures, else-if chains and blocks nested in one template file:
// the parser recurses once per level, so the bound keeps the deepest tree within kEngineStackBytes.
inline constexpr int kMaxNesting = 100000;
// Template invocations in progress at once: a template calling itself without end stops here.
inline constexpr int kMaxTemplateDepth = 100000;
// Steps of the checker's walk in progress at once: a nesting level may take several steps.
inline constexpr int kMaxCheckDepth = 4 * kMaxNesting;
// Arrays and objects nested in a JSON text: deeper texts are refused before anything is built.
inline constexpr int kMaxJsonDepth = 10000;
// Levels of a data value that DataShape::sample describes: deeper parts are left unknown, so a
// shape (whose destruction recurses once per level) stays small on any stack.
inline constexpr int kMaxShapeDepth = 256;

// The stack the engine's own threads get (runOnEngineStack): enough for kMaxNesting parser
// levels and kMaxTemplateDepth invocations; reserved address space, touched only as used.
inline constexpr size_t kEngineStackBytes = size_t(1) << 30;
// Room every recursive stage (parser, executor, checker, shape sampler) keeps free below its
// deepest frame for the calls one step makes: a program's function, a number conversion,
// composing a report. A stack smaller than twice this keeps half of itself instead.
inline constexpr size_t kStackReserve = size_t(1) << 20;

// Longest text and largest list or map a value cell holds in place: the count takes 36 bits of
// the cell's first word (longer texts are boxed).
inline constexpr size_t kMaxCount = (uint64_t{1} << 36) - 1;
// Map keys shorter than this are kept inline in their entry: the length takes 20 bits of the
// entry's cell; a longer key is held through a pointer to it.
inline constexpr size_t kLongKey = (size_t{1} << 20) - 1;

// Largest width, precision or operand index a printf format may give: a larger one would ask
// for that many bytes of padding.
inline constexpr size_t kMaxFormatNumber = 1000000;

}  // namespace quilvaron::limits
