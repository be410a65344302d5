// The printer behind formatValue, formatPrint, formatPrintln and formatPrintf (see format.h).
//
// One Printer writes straight into the caller's buffer. Each conversion sets the flag state
// (flags, width, precision), then the operand is formatted by its kind; containers format
// every element, key and value with the same verb and state. Everything that does not fit
// becomes an error marker inside the text, so formatting never fails.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "template/text/printf.h"
#include "template/text/forms.h"
#include "unicode/unicode.h"

namespace quilvaron::tmpl {
namespace {

using namespace textform;

constexpr size_t kMaxNumber = kMaxFormatNumber;
constexpr char kLowerDigits[] = "0123456789abcdefx";
constexpr char kUpperDigits[] = "0123456789ABCDEFX";
constexpr std::string_view kNil = "<nil>";

// Where the markers written on this thread go besides the text (see MarkerWatch).
thread_local std::vector<PrintedMarker>* watching = nullptr;

struct Flags {
  bool plus = false, minus = false, sharp = false, space = false, zero = false;
  bool plusV = false;   // %+v: field names
  bool sharpV = false;  // %#v: source form
  bool widPresent = false, precPresent = false;
  size_t wid = 0, prec = 0;  // a negative "*" operand turns into a flag, never a value
};

// An operand as it is printed: the value itself, a slot's content (a view in held), or null
// for nil.
const Value* operand(const Value& a, Value& held) {
  switch (a.type()) {
    case Type::Absent:
    case Type::Nothing: return nullptr;
    case Type::Slot: {
      const Cell* c = a.slotContent();
      if (!c || c->isNothing()) return nullptr;
      if (c->tag() == Type::Slot) return c->boxedValue();
      held = Value::view(*c, a.owner());
      return &held;
    }
    default: return &a;
  }
}

class Printer {
 public:
  explicit Printer(std::string& out) : out_(out) {}

  void printArg(const Value* v, char32_t verb);
  void print(std::span<const Value> args, bool spaceAlways);
  void printf(std::string_view format, std::span<const Value> args);
  void fmtFloat(double v, char verb, int prec);

 private:
  // padding
  void padding(size_t n) { out_.append(n, f_.zero ? '0' : ' '); }
  void padText(std::string_view s);
  void padFrom(size_t start);
  void padFromWithSpaces(size_t start) {
    bool z = f_.zero;
    f_.zero = false;
    padFrom(start);
    f_.zero = z;
  }

  // values by kind
  void printValue(const Value& v, char32_t verb);
  void beginValue(const Value& v, char32_t verb);
  [[gnu::always_inline]] inline void beginElem(const Value& content, char32_t verb);
  bool openContainer(const Value& v, bool holdsSomething, std::string_view plain);
  void printMembers(char32_t verb);
  void badVerb(char32_t verb, const Value* v);
  void marker(char32_t verb, std::string_view what);
  // Hands the marker written since start to the watch, if any.
  void noteMarker(size_t start, const Value* operand = nullptr) {
    if (watching) [[unlikely]]
      watching->push_back({out_.substr(start), operand ? std::string(operand->typeName()) : std::string()});
  }
  void wholeMarker(std::string_view text) {
    out_ += text;
    noteMarker(out_.size() - text.size());
  }

  void fmtString(const Value& v, char32_t verb);
  void fmtS(std::string_view s);
  void fmtQ(std::string_view s);
  void fmtSx(std::string_view s, const char* digits);

  void fmtIntegerVerb(const Value& v, uint64_t bits, bool isSigned, char32_t verb);
  void fmtInteger(uint64_t u, bool negative, unsigned base, char32_t verb, const char* digits);
  void fmt0x64(uint64_t u, bool leading0x);
  void fmtC(uint64_t c);
  void fmtQc(uint64_t c);
  void fmtUnicode(uint64_t u);

  bool fmtFloatVerb(double v, char32_t verb);
  void fmtComplex(const Value& v, char32_t verb);
  void appendBinaryFloat(double a);
  void appendHexFloat(double a, int prec, bool upper);
  void appendFixed(double a, int prec);
  void sharpenFloat(size_t body, char verb, int prec);

  // directives: the operands of "*" widths and precisions, and the conversion itself
  void printDirective(const Directive& d, std::span<const Value> args);
  void printExtra(std::span<const Value> unused);
  bool intFromArg(std::span<const Value> args, size_t index, int64_t& num);

  // A list, map or record being printed (read in place: the operand keeps it alive) and
  // the number of its next member.
  struct Open {
    Value container;
    size_t next;
  };

  std::string& out_;
  Flags f_;
  std::vector<Open> open_;
};

// ---- padding ---------------------------------------------------------------------------------

void Printer::padText(std::string_view s) {
  if (!f_.widPresent || f_.wid == 0) {
    out_.append(s);
    return;
  }
  size_t n = runeCount(s);
  size_t pad = n < f_.wid ? f_.wid - n : 0;
  if (!f_.minus) padding(pad);
  out_.append(s);
  if (f_.minus) padding(pad);
}

// Pads what was appended since start to the width.
void Printer::padFrom(size_t start) {
  if (!f_.widPresent || f_.wid == 0) return;
  size_t n = runeCount(std::string_view(out_).substr(start));
  if (n >= f_.wid) return;
  size_t pad = f_.wid - n;
  if (f_.minus)
    padding(pad);
  else
    out_.insert(start, pad, f_.zero ? '0' : ' ');
}

// ---- markers ---------------------------------------------------------------------------------

void Printer::marker(char32_t verb, std::string_view what) {
  size_t start = out_.size();
  out_ += "%!";
  uni::appendUtf8(out_, verb);
  out_ += '(';
  out_ += what;
  out_ += ')';
  noteMarker(start);
}

// "%!d(double=1.5)": the value is shown with v and the flags as they are.
void Printer::badVerb(char32_t verb, const Value* v) {
  size_t start = out_.size();
  out_ += "%!";
  uni::appendUtf8(out_, verb);
  out_ += '(';
  if (v) {
    out_ += v->typeName();
    out_ += '=';
    printValue(*v, 'v');
  } else {
    out_ += kNil;
  }
  out_ += ')';
  noteMarker(start, v);
}

// ---- dispatch --------------------------------------------------------------------------------

void Printer::printArg(const Value* v, char32_t verb) {
  if (!v) {
    if (verbFits(verb, Type::Nothing))
      padText(kNil);
    else
      badVerb(verb, nullptr);
    return;
  }
  switch (verb) {
    case 'T': fmtS(v->typeName()); return;
    case 'w': badVerb(verb, v); return;
    case 'p': {
      const void* addr;
      switch (v->type()) {
        case Type::TextMap: addr = v->textMapObj(); break;
        case Type::JsonMap: addr = v->mapEntries(); break;
        case Type::JsonList: addr = v->listCells(); break;
        default: badVerb(verb, v); return;
      }
      fmt0x64(reinterpret_cast<uintptr_t>(addr), !f_.sharp);
      return;
    }
    default: printValue(*v, verb);
  }
}

// Containers are printed with an explicit stack of the ones open (open_), not by recursion,
// so that data nested however deep prints on any thread stack: a member that is a container
// itself is opened in turn, and the innermost open one takes the next step.
void Printer::printValue(const Value& v, char32_t verb) {
  const size_t outer = open_.size();
  beginValue(v, verb);
  while (open_.size() > outer) printMembers(verb);
}

// Prints a value other than a container; a container is opened (its opening written and it
// put on open_), or written whole when it holds nothing under source form.
void Printer::beginValue(const Value& v, char32_t verb) {
  // Which verbs a kind takes is the directive table's to say; a value of a kind it refuses
  // the verb for prints the bad-verb marker (nil inside a container prints as nil; v fits all).
  if (verb != 'v' && !v.is(Type::Absent) && !v.is(Type::Nothing) && !verbFits(verb, v.type())) {
    badVerb(verb, &v);
    return;
  }
  switch (v.type()) {
    case Type::Absent:
    case Type::Nothing: out_ += kNil; return;
    case Type::Bool: padText(v.boolValue() ? "true" : "false"); return;
    case Type::Int: fmtIntegerVerb(v, static_cast<uint64_t>(v.intValue()), true, verb); return;
    case Type::Byte: fmtIntegerVerb(v, v.byteValue(), false, verb); return;
    case Type::Double:
      if (!fmtFloatVerb(v.doubleValue(), verb)) badVerb(verb, &v);
      return;
    case Type::Complex: fmtComplex(v, verb); return;
    case Type::Text: fmtString(v, verb); return;
    case Type::Record:
      if (f_.sharpV) out_ += v.typeName();
      out_ += '{';
      open_.push_back({v.viewOf(), 0});
      return;
    case Type::TextMap:
      if (openContainer(v, v.textMapObj() != nullptr, "map[")) open_.push_back({v.viewOf(), 0});
      return;
    case Type::JsonMap:
      if (openContainer(v, v.mapEntries() != nullptr, "map[")) open_.push_back({v.viewOf(), 0});
      return;
    case Type::JsonList:
      if (openContainer(v, v.listCells() != nullptr, "[")) open_.push_back({v.viewOf(), 0});
      return;
    case Type::Slot:
      beginElem(v.slotContent() ? Value::view(*v.slotContent(), v.owner()) : Value(), verb);
      return;
  }
}

// An element of a list or a value of a JSON map: a slot's content, where nothing is
// formatted like a nil operand ("<nil>" padded for v, the bad-verb marker for other verbs),
// or under source form as the slot's type name and "(nil)".
void Printer::beginElem(const Value& content, char32_t verb) {
  if (content.is(Type::Nothing) || content.isAbsent()) {
    if (f_.sharpV) {
      out_ += typeName(Type::Slot);
      out_ += "(nil)";
    } else {
      printArg(nullptr, verb);
    }
    return;
  }
  beginValue(content, verb);
}

// ---- containers ------------------------------------------------------------------------------

// The opening of a list or map: plain ("[", "map["), or under source form the type name and
// "{"; a list or map that holds nothing writes "(nil)" there instead and ends the value.
bool Printer::openContainer(const Value& v, bool holdsSomething, std::string_view plain) {
  if (!f_.sharpV) {
    out_ += plain;
    return true;
  }
  out_ += v.typeName();
  if (!holdsSomething) {
    out_ += "(nil)";
    return false;
  }
  out_ += '{';
  return true;
}

// Prints the members of the innermost open container (a list's elements, a map's keys and
// values, a record's fields, each after a separator) until one is a container itself, opened
// in its turn, or none is left: then the container is closed.
void Printer::printMembers(char32_t verb) {
  const size_t depth = open_.size();
  const Value v = open_.back().container.viewOf();  // open_ may grow below
  const bool record = v.is(Type::Record);
  const RecordObject* r = record ? v.recordObj() : nullptr;
  const size_t n = record ? (r ? r->fields.size() : 0) : v.size();
  const std::string_view sep = f_.sharpV ? ", " : " ";
  for (size_t i = open_.back().next; i < n; ++i) {
    if (i > 0) out_ += sep;
    switch (v.type()) {
      case Type::Record:
        if ((f_.plusV || f_.sharpV) && r->type && i < r->type->fields.size()) {
          out_ += r->type->fields[i];
          out_ += ':';
        }
        beginValue(r->fields[i], verb);
        break;
      case Type::TextMap: {
        const auto& [key, val] = v.textMapObj()->entries[i];
        beginValue(Value::textView(key), verb);  // texts: printed whole
        out_ += ':';
        beginValue(Value::textView(val), verb);
        break;
      }
      case Type::JsonMap: {
        const Entry& e = v.mapEntries()[i];
        beginValue(Value::textView(e.key()), verb);
        out_ += ':';
        beginElem(Value::view(e.cell, v.owner()), verb);
        break;
      }
      default: beginElem(Value::view(v.listCells()[i], v.owner()), verb); break;
    }
    if (open_.size() > depth) {  // the member is a container: it goes first
      open_[depth - 1].next = i + 1;
      return;
    }
  }
  out_ += record || f_.sharpV ? '}' : ']';
  open_.pop_back();
}

// ---- text ------------------------------------------------------------------------------------

void Printer::fmtString(const Value& v, char32_t verb) {
  std::string_view s = v.str();
  switch (verb) {
    case 'v':
      if (f_.sharpV)
        fmtQ(s);
      else
        fmtS(s);
      return;
    case 's': fmtS(s); return;
    case 'q': fmtQ(s); return;
    case 'x': fmtSx(s, kLowerDigits); return;
    case 'X': fmtSx(s, kUpperDigits); return;
    default: badVerb(verb, &v);
  }
}

void Printer::fmtS(std::string_view s) {
  if (f_.precPresent) s = truncateRunes(s, f_.prec);
  padText(s);
}

void Printer::fmtQ(std::string_view s) {
  if (f_.precPresent) s = truncateRunes(s, f_.prec);
  size_t start = out_.size();
  if (f_.sharp && canBackquote(s)) {
    out_ += '`';
    out_ += s;
    out_ += '`';
  } else {
    appendQuoted(out_, s, f_.plus);
  }
  padFrom(start);
}

// Hexadecimal bytes: "6869", "68 69", "0x6869", "0x68 0x69".
void Printer::fmtSx(std::string_view s, const char* digits) {
  size_t length = s.size();
  if (f_.precPresent && f_.prec < length) length = f_.prec;
  if (length == 0) {
    if (f_.widPresent) padding(f_.wid);
    return;
  }
  size_t width = 2 * length;
  if (f_.space) {
    if (f_.sharp) width *= 2;
    width += length - 1;
  } else if (f_.sharp) {
    width += 2;
  }
  size_t pad = f_.widPresent && f_.wid > width ? f_.wid - width : 0;
  if (!f_.minus) padding(pad);
  if (f_.sharp) {
    out_ += '0';
    out_ += digits[16];
  }
  for (size_t i = 0; i < length; ++i) {
    if (f_.space && i > 0) {
      out_ += ' ';
      if (f_.sharp) {
        out_ += '0';
        out_ += digits[16];
      }
    }
    auto c = static_cast<unsigned char>(s[i]);
    out_ += digits[c >> 4];
    out_ += digits[c & 0xF];
  }
  if (f_.minus) padding(pad);
}

// ---- integers --------------------------------------------------------------------------------

void Printer::fmtIntegerVerb(const Value& v, uint64_t bits, bool isSigned, char32_t verb) {
  bool negative = isSigned && static_cast<int64_t>(bits) < 0;
  uint64_t mag = negative ? 0 - bits : bits;
  switch (verb) {
    case 'v':
      if (f_.sharpV && !isSigned)
        fmt0x64(bits, true);
      else
        fmtInteger(mag, negative, 10, verb, kLowerDigits);
      return;
    case 'd': fmtInteger(mag, negative, 10, verb, kLowerDigits); return;
    case 'b': fmtInteger(mag, negative, 2, verb, kLowerDigits); return;
    case 'o':
    case 'O': fmtInteger(mag, negative, 8, verb, kLowerDigits); return;
    case 'x': fmtInteger(mag, negative, 16, verb, kLowerDigits); return;
    case 'X': fmtInteger(mag, negative, 16, verb, kUpperDigits); return;
    case 'c': fmtC(bits); return;
    case 'q':
      if (bits > 0x10FFFF)
        badVerb(verb, &v);
      else
        fmtQc(bits);
      return;
    case 'U': fmtUnicode(bits); return;
    default: badVerb(verb, &v);
  }
}

void Printer::fmtInteger(uint64_t u, bool negative, unsigned base, char32_t verb, const char* digits) {
  size_t prec = 0;
  if (f_.precPresent) {
    prec = f_.prec;
    if (prec == 0 && u == 0) {  // no digits at all, only the width's padding
      bool z = f_.zero;
      f_.zero = false;
      padding(f_.widPresent ? f_.wid : 0);
      f_.zero = z;
      return;
    }
  } else if (f_.zero && f_.widPresent) {
    prec = f_.wid;
    if ((negative || f_.plus || f_.space) && prec > 0) --prec;  // room for the sign
  }

  // The digits go to buf + kRoom, leaving room in front for the sign and prefix.
  constexpr size_t kRoom = 8;
  char buf[kRoom + 64];
  char* at = buf + kRoom;
  size_t nd;
  if (base == 10) {
    nd = static_cast<size_t>(std::to_chars(at, buf + sizeof buf, u).ptr - at);
  } else {
    const size_t shift = base == 16 ? 4 : base == 8 ? 3 : 1;
    nd = u == 0 ? 1 : (static_cast<size_t>(std::bit_width(u)) + shift - 1) / shift;
    for (char* p = at + nd; p > at; u >>= shift) *--p = digits[u & (base - 1)];
  }
  size_t zeros = prec > nd ? prec - nd : 0;

  char pre[6];
  size_t np = 0;
  if (negative)
    pre[np++] = '-';
  else if (f_.plus)
    pre[np++] = '+';
  else if (f_.space)
    pre[np++] = ' ';
  if (verb == 'O') {
    pre[np++] = '0';
    pre[np++] = 'o';
  }
  if (f_.sharp) {
    if (base == 2) {
      pre[np++] = '0';
      pre[np++] = 'b';
    } else if (base == 8) {
      if (zeros == 0 && at[0] != '0') pre[np++] = '0';
    } else if (base == 16) {
      pre[np++] = '0';
      pre[np++] = digits[16];
    }
  }

  size_t total = np + zeros + nd;
  size_t pad = f_.widPresent && f_.wid > total ? f_.wid - total : 0;
  if (pad == 0 && zeros == 0) {  // the common case in one piece
    std::memcpy(at - np, pre, np);
    out_.append(at - np, np + nd);
    return;
  }
  if (!f_.minus) out_.append(pad, ' ');
  out_.append(pre, np);
  out_.append(zeros, '0');
  out_.append(at, nd);
  if (f_.minus) out_.append(pad, ' ');
}

// Hexadecimal digits of u, with "0x" in front when leading0x.
void Printer::fmt0x64(uint64_t u, bool leading0x) {
  bool sharp = f_.sharp;
  f_.sharp = leading0x;
  fmtInteger(u, false, 16, 'v', kLowerDigits);
  f_.sharp = sharp;
}

void Printer::fmtC(uint64_t c) {
  size_t start = out_.size();
  uni::appendUtf8(out_, c > 0x10FFFF ? uni::kReplacement : static_cast<char32_t>(c));
  padFrom(start);
}

void Printer::fmtQc(uint64_t c) {
  size_t start = out_.size();
  appendQuotedRune(out_, static_cast<char32_t>(c), f_.plus);
  padFrom(start);
}

// "U+0041", or with sharp "U+0041 'A'"; always padded with spaces.
void Printer::fmtUnicode(uint64_t u) {
  size_t start = out_.size();
  appendCodePoint(out_, u, f_.precPresent && f_.prec > 4 ? f_.prec : 4, f_.sharp);
  padFromWithSpaces(start);
}

// ---- doubles ---------------------------------------------------------------------------------

// Maps a verb to its double form and default precision; false for a verb doubles do not take.
bool floatVerb(char32_t verb, char& form, int& prec) {
  switch (verb) {
    case 'v': form = 'g'; prec = -1; return true;
    case 'b':
    case 'g':
    case 'G':
    case 'x':
    case 'X': form = static_cast<char>(verb); prec = -1; return true;
    case 'f':
    case 'e':
    case 'E': form = static_cast<char>(verb); prec = 6; return true;
    case 'F': form = 'f'; prec = 6; return true;
    default: return false;
  }
}

bool Printer::fmtFloatVerb(double v, char32_t verb) {
  char form;
  int prec;
  if (!floatVerb(verb, form, prec)) return false;
  fmtFloat(v, form, prec);
  return true;
}

void Printer::fmtComplex(const Value& v, char32_t verb) {
  char form;
  int prec;
  if (!floatVerb(verb, form, prec)) {
    badVerb(verb, &v);
    return;
  }
  bool plus = f_.plus;
  out_ += '(';
  fmtFloat(v.re(), form, prec);
  f_.plus = true;  // the imaginary part always shows its sign
  fmtFloat(v.im(), form, prec);
  out_ += "i)";
  f_.plus = plus;
}

// Kept out of line: its digit buffers must not sit in the frames of the recursive printers.
[[gnu::noinline]] void Printer::fmtFloat(double v, char verb, int prec) {
  if (f_.precPresent) prec = static_cast<int>(f_.prec);  // at most kMaxNumber
  size_t start = out_.size();
  bool nan = std::isnan(v);
  char sign = !nan && std::signbit(v) ? '-' : '+';
  if (f_.space && sign == '+' && !f_.plus) sign = ' ';
  if (nan || std::isinf(v)) {
    if (!nan || f_.space || f_.plus) out_ += sign;
    out_ += nan ? "NaN" : "Inf";
    padFromWithSpaces(start);
    return;
  }
  bool showSign = f_.plus || sign != '+';
  if (showSign) out_ += sign;
  size_t body = out_.size();
  double a = std::fabs(v);
  char expChar = verb == 'E' || verb == 'G' ? 'E' : 'e';
  Digits d;
  switch (verb) {
    case 'b': appendBinaryFloat(a); break;
    case 'x':
    case 'X': appendHexFloat(a, prec, verb == 'X'); break;
    case 'e':
    case 'E':
      roundedDigits(a, prec + 1, d);
      appendExponentForm(out_, d, prec, expChar);
      break;
    case 'f': appendFixed(a, prec); break;
    default:  // g, G
      if (prec < 0) {
        shortestDigits(a, d);
        appendGeneralForm(out_, d, 6, expChar);
      } else {
        int p = prec == 0 ? 1 : prec;
        roundedDigits(a, p, d);
        appendGeneralForm(out_, d, p, expChar);
      }
  }
  if (f_.sharp && verb != 'b') sharpenFloat(body, verb, prec);
  size_t len = out_.size() - start;
  if (showSign && f_.zero && f_.widPresent && f_.wid > len) {
    out_.insert(body, f_.wid - len, '0');  // zeros go between the sign and the digits
    return;
  }
  padFrom(start);
}

// The plain form with exactly prec digits after the point.
void Printer::appendFixed(double a, int prec) {
  // A double has at most 1074 digits after the point; further digits are zeros.
  constexpr int kMaxFraction = 1100;
  int p = prec < kMaxFraction ? prec : kMaxFraction;
  char buf[320 + kMaxFraction];
  auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, p);
  out_.append(buf, r.ptr);
  if (prec > p) out_.append(static_cast<size_t>(prec - p), '0');
}

// The 53-bit significand of a non-negative finite double (implicit bit included) and the
// power of two of its leading bit place: a = mant * 2^(exp - 52).
uint64_t splitDouble(double a, int& exp) {
  uint64_t bits = std::bit_cast<uint64_t>(a);
  int biased = static_cast<int>(bits >> 52) & 0x7FF;
  uint64_t mant = bits & ((uint64_t{1} << 52) - 1);
  if (biased == 0)
    biased = 1;  // subnormal: no implicit bit
  else
    mant |= uint64_t{1} << 52;
  exp = biased - 1023;
  return mant;
}

// Significand as a decimal integer and the binary exponent: "4503599627370496p-52".
void Printer::appendBinaryFloat(double a) {
  int exp;
  uint64_t mant = splitDouble(a, exp);
  exp -= 52;
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, mant);
  out_.append(buf, r.ptr);
  out_ += exp >= 0 ? "p+" : "p";
  r = std::to_chars(buf, buf + sizeof buf, exp);
  out_.append(buf, r.ptr);
}

// "0x1.8p+01": leading binary digit, hexadecimal fraction, binary exponent. With a
// precision the fraction is rounded to that many digits, to nearest, ties to even.
void Printer::appendHexFloat(double a, int prec, bool upper) {
  const char* digits = upper ? kUpperDigits : kLowerDigits;
  int exp;
  uint64_t mant = splitDouble(a, exp);
  if (mant == 0) exp = 0;

  // Put the leading 1 (if any) at bit 60.
  constexpr uint64_t kLead = uint64_t{1} << 60;
  mant <<= 60 - 52;
  while (mant != 0 && (mant & kLead) == 0) {
    mant <<= 1;
    --exp;
  }
  if (prec >= 0 && prec < 15) {
    unsigned shift = static_cast<unsigned>(prec) * 4;
    uint64_t extra = (mant << shift) & (kLead - 1);
    mant >>= 60 - shift;
    if ((extra | (mant & 1)) > (kLead >> 1)) ++mant;
    mant <<= 60 - shift;
    if (mant & (kLead << 1)) {  // rounded up to the next power of two
      mant >>= 1;
      ++exp;
    }
  }

  out_ += '0';
  out_ += upper ? 'X' : 'x';
  out_ += static_cast<char>('0' + ((mant >> 60) & 1));
  mant <<= 4;
  if (prec < 0 && mant != 0) {
    out_ += '.';
    for (; mant != 0; mant <<= 4) out_ += digits[(mant >> 60) & 0xF];
  } else if (prec > 0) {
    out_ += '.';
    for (int k = 0; k < prec; ++k, mant <<= 4) out_ += digits[(mant >> 60) & 0xF];
  }
  out_ += upper ? 'P' : 'p';
  out_ += exp < 0 ? '-' : '+';
  if (exp < 0) exp = -exp;
  if (exp < 10) out_ += '0';
  char buf[8];
  auto r = std::to_chars(buf, buf + sizeof buf, exp);
  out_.append(buf, r.ptr);
}

// The sharp flag on doubles: always a decimal point, and for g, G and x trailing zeros until
// the mantissa holds prec significant characters (6 when no precision is given).
void Printer::sharpenFloat(size_t body, char verb, int prec) {
  int digits = 0;
  if (verb == 'g' || verb == 'G' || verb == 'x') digits = prec < 0 ? 6 : prec;
  size_t tail = out_.size();
  bool hasDot = false, sawNonzero = false;
  for (size_t i = body; i < out_.size(); ++i) {
    char c = out_[i];
    if (c == '.') {
      hasDot = true;
    } else if (c == 'p' || c == 'P' || ((c == 'e' || c == 'E') && verb != 'x' && verb != 'X')) {
      tail = i;
      break;
    } else {
      if (c != '0') sawNonzero = true;
      if (sawNonzero) --digits;
    }
  }
  size_t at = tail;
  if (!hasDot) {
    if (tail - body == 1 && out_[body] == '0') --digits;  // a lone 0 counts once
    out_.insert(at++, 1, '.');
  }
  if (digits > 0) out_.insert(at, static_cast<size_t>(digits), '0');
}

// ---- directives ------------------------------------------------------------------------------

// A "*" width or precision: the operand the directive reader gave it, an integer within
// +-kMaxNumber; false when none was left or it is no such integer.
bool Printer::intFromArg(std::span<const Value> args, size_t index, int64_t& num) {
  num = 0;
  if (index >= args.size()) return false;
  Value held;
  const Value* v = operand(args[index], held);
  if (!v) return false;
  int64_t n;
  if (v->is(Type::Int))
    n = v->intValue();
  else if (v->is(Type::Byte))
    n = v->byteValue();
  else
    return false;
  constexpr auto kLimit = static_cast<int64_t>(kMaxNumber);
  if (n > kLimit || n < -kLimit) return false;
  num = n;
  return true;
}

// The format as the directive reader splits it: text copied, each directive printed.
void Printer::printf(std::string_view format, std::span<const Value> args) {
  DirectiveReader reader(format, args.size());
  Directive d;
  while (reader.next(d)) {
    out_.append(d.text);
    if (d.what == Directive::What::NoVerb) {
      wholeMarker("%!(NOVERB)");
      d.text = {};  // written already; nothing follows
      break;
    }
    printDirective(d, args);
  }
  out_.append(d.text);  // the text after the last directive
  if (!reader.reordered() && reader.nextOperand() < args.size()) printExtra(args.subspan(reader.nextOperand()));
}

// One directive: its flags, width and precision (a negative "*" width means left alignment,
// a negative "*" precision none), then "%%", an index or operand fault marker, or the operand.
void Printer::printDirective(const Directive& d, std::span<const Value> args) {
  f_ = Flags{};
  f_.sharp = d.sharp;
  f_.zero = d.zero;
  f_.plus = d.plus;
  f_.minus = d.minus;
  f_.space = d.space;
  if (d.widthStar) {
    int64_t n;
    f_.widPresent = intFromArg(args, d.widthOperand, n);
    if (!f_.widPresent) wholeMarker("%!(BADWIDTH)");
    if (n < 0) {
      n = -n;
      f_.minus = true;
      f_.zero = false;
    }
    f_.wid = static_cast<size_t>(n);
  } else {
    f_.widPresent = d.widthPresent;
    f_.wid = d.width;
  }
  if (d.precisionStar) {
    int64_t n;
    f_.precPresent = intFromArg(args, d.precisionOperand, n);
    if (n < 0) {
      n = 0;
      f_.precPresent = false;
    }
    f_.prec = static_cast<size_t>(n);
    if (!f_.precPresent) wholeMarker("%!(BADPREC)");
  } else {
    f_.precPresent = d.precisionPresent;
    f_.prec = d.precision;
  }
  switch (d.what) {
    case Directive::What::Percent: out_ += '%'; return;
    case Directive::What::BadIndex: marker(d.verb, "BADINDEX"); return;
    case Directive::What::Missing: marker(d.verb, "MISSING"); return;
    case Directive::What::NoVerb: return;
    case Directive::What::Operand: break;
  }
  if (d.verb == 'v') {
    f_.sharpV = f_.sharp;
    f_.sharp = false;
    f_.plusV = f_.plus;
    f_.plus = false;
  }
  Value held;
  printArg(operand(args[d.operand], held), d.verb);
}

// "%!(EXTRA TYPE=VALUE, ...)" for the operands no conversion used.
void Printer::printExtra(std::span<const Value> unused) {
  f_ = Flags{};
  size_t start = out_.size();
  out_ += "%!(EXTRA ";
  for (size_t k = 0; k < unused.size(); ++k) {
    if (k > 0) out_ += ", ";
    Value held;
    const Value* v = operand(unused[k], held);
    if (v) {
      out_ += v->typeName();
      out_ += '=';
    }
    printArg(v, 'v');
  }
  out_ += ')';
  noteMarker(start);
}

void Printer::print(std::span<const Value> args, bool spaceAlways) {
  bool prevText = false;
  for (size_t k = 0; k < args.size(); ++k) {
    Value held;
    const Value* v = operand(args[k], held);
    bool isText = v && v->is(Type::Text);
    if (k > 0 && (spaceAlways || (!isText && !prevText))) out_ += ' ';
    printArg(v, 'v');
    prevText = isText;
  }
}

}  // namespace

void formatValue(std::string& out, const Value& v) {
  Value held;
  Printer(out).printArg(operand(v, held), 'v');
}

void formatPrint(std::string& out, std::span<const Value> args) { Printer(out).print(args, false); }

void formatPrintln(std::string& out, std::span<const Value> args) {
  Printer(out).print(args, true);
  out += '\n';
}

void formatPrintf(std::string& out, std::string_view format, std::span<const Value> args) {
  Printer(out).printf(format, args);
}

MarkerWatch::MarkerWatch(std::vector<PrintedMarker>& to) : outer_(watching) { watching = &to; }
MarkerWatch::~MarkerWatch() { watching = outer_; }

}  // namespace quilvaron::tmpl
