#include "template/value/json_data.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <type_traits>
#include <vector>

#include "json/json.h"
#include "json/scan.h"

namespace quilvaron::tmpl {
namespace {

std::string numberError(std::string_view literal, const json::Path& path) {
  std::string error = "cannot decode number " + std::string(literal) + " into a double";
  if (!path.empty()) error += " at " + path.str();
  return error;
}

// The place of the value that starts at byte `at` of a checked text, found by walking the
// text again from its start (only for a fault: the decoding loop keeps no path). Decoded keys
// are kept in keys, which the path points into.
json::Path pathTo(std::string_view text, size_t at, std::deque<std::string>& keys) {
  json::Reader r(text);
  json::Path path;
  std::string scratch;
  for (;;) {
    json::Kind kind = r.peek();
    if (r.offset() >= at || (kind != json::Kind::Object && kind != json::Kind::Array)) return path;
    // Into the member or element whose text holds `at`.
    bool object = kind == json::Kind::Object;
    object ? r.beginObject() : r.beginArray();
    std::string_view key;
    bool inside = false;
    for (size_t index = 0; object ? r.nextMember(key, scratch) : r.nextElement(); ++index) {
      if (object && key.data() == scratch.data()) key = keys.emplace_back(key);
      r.peek();
      json::Reader end = r;
      end.skip();
      if (at < end.offset()) {
        object ? path.pushKey(key) : path.pushIndex(index);
        inside = true;
        break;
      }
      r.skip();
    }
    if (!inside) return path;
  }
}

// A growing run of cells or entries in one malloc'd block, so that the outermost container
// can take the block itself (cut to its length) instead of a copy of it.
template <class T>
class Run {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  Run() = default;
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  ~Run() { std::free(data_); }

  size_t size() const { return n_; }
  T* at(size_t i) { return data_ + i; }
  void push(const T& t) {
    if (n_ == cap_) grow();
    new (data_ + n_++) T(t);
  }
  void cut(size_t n) { n_ = n; }
  // The block, cut to the run's length; the run is empty afterwards. n must not be 0.
  T* take() {
    void* d = std::realloc(data_, n_ * sizeof(T));
    T* block = d ? static_cast<T*>(d) : data_;
    data_ = nullptr;
    n_ = cap_ = 0;
    return block;
  }

 private:
  void grow() {
    size_t cap = cap_ ? cap_ * 2 : 256;
    void* d = std::realloc(data_, cap * sizeof(T));
    if (!d) throw std::bad_alloc();
    data_ = static_cast<T*>(d);
    cap_ = cap;
  }
  T* data_ = nullptr;
  size_t n_ = 0, cap_ = 0;
};

// Decodes a text into one store, checking its syntax on the way (one pass over the bytes):
// on the first fault it stops and answers false, and the caller runs the syntax check for
// the report. The members of the containers being read gather on two runs shared by all
// depths and are copied into exactly sized runs of the store when each container ends; the
// outermost container takes its run's block instead, so a large document is never held twice.
class TextDecoder {
 public:
  TextDecoder(std::string_view text, const Object* owner, bool integers, std::string& error, size_t& errorAt)
      : s_(text.data()), n_(text.size()), text_(text), borrow_(owner != nullptr), integers_(integers),
        error_(error), errorAt_(errorAt) {
    store_ = new Store;
    keepStore_ = Value::jsonMap(store_->entries(0), 0, store_);  // counts the store while decoding
    if (owner) {
      store_->keep = owner;
      retain(owner);
    }
  }

  bool decode(Value& out) {
    Cell c = Cell::nothing();
    if (!document(c) || space()) return false;  // a fault, or more than white space after
    out = Value::of(c, store_);
    if (numberAt_ != std::string_view::npos) {
      // Only now is the whole text known to be JSON, which the walk to the number relies on.
      std::deque<std::string> keys;
      error_ = numberError(text_.substr(numberAt_, numberLength_), pathTo(text_, numberAt_, keys));
      errorAt_ = numberAt_;
    }
    return true;
  }

 private:
  // A container being read: where its members begin on the shared runs and, for an object,
  // the key of the member being read.
  struct Open {
    bool object;
    size_t base;
    std::string_view key;
  };

  // Reads the document with an explicit stack of the containers open around the cursor, so
  // that no depth of nesting reaches the call stack. The innermost open container reads its
  // members until one opens a container of its own (read next) or it ends; an ended one
  // becomes a member of the container around it, and the outermost is the document. A
  // container's first member is the one read while nothing of it is gathered yet: only the
  // others follow a comma.
  bool document(Cell& c) {
    int step = begin(c);
    if (step <= 0) return step == 0;  // a fault, or a scalar document
    for (;;) {
      Open& o = open_.back();  // not used once begin() has opened another
      int more = 0;
      step = 0;
      if (o.object) {
        while (step == 0 && (more = following('}', members_.size() == o.base)) > 0) {
          std::string_view key;
          if (!space() || s_[pos_] != '"' || !string(key) || !space() || s_[pos_] != ':') return false;
          ++pos_;
          o.key = keyOf(key);  // a decoded key sits in scratch, which the value may reuse
          if ((step = begin(c)) == 0) members_.push(store_->entry(o.key, c, false));
        }
      } else {
        while (step == 0 && (more = following(']', items_.size() == o.base)) > 0)
          if ((step = begin(c)) == 0) items_.push(c);
      }
      if (step < 0 || more < 0) return false;
      if (step > 0) continue;  // a container opened: read it first
      const Open done = open_.back();
      open_.pop_back();
      c = done.object ? object(done.base, open_.empty()) : array(done.base, open_.empty());
      if (open_.empty()) return true;
      Open& outer = open_.back();
      outer.object ? members_.push(store_->entry(outer.key, c, false)) : items_.push(c);
    }
  }

  // What follows the opening of a container or one of its members: -1 a fault, 0 the end of
  // the container (passed), 1 another member (after its comma, passed, unless it is the first).
  int following(char close, bool first) {
    if (!space()) return -1;
    if (s_[pos_] == close) {
      ++pos_;
      return 0;
    }
    if (!first) {
      if (s_[pos_] != ',') return -1;
      ++pos_;
    }
    return 1;
  }

  // Skips white space: false at the end of the text. Most values follow their separator at
  // once: only white space takes the loop.
  bool space() {
    if (pos_ < n_ && static_cast<unsigned char>(s_[pos_]) > ' ') return true;
    while (pos_ < n_ && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\t' || s_[pos_] == '\r')) ++pos_;
    return pos_ < n_;
  }

  // Whether the literal word (true, false, null) stands at the cursor; passes it.
  bool word(std::string_view w) {
    if (n_ - pos_ < w.size() || std::memcmp(s_ + pos_, w.data(), w.size()) != 0) return false;
    pos_ += w.size();
    return true;
  }

  // The value at the cursor: a scalar is read into c (0); a container is opened (1); a fault
  // answers -1. Inlined: it is the step of every value.
  [[gnu::always_inline]] int begin(Cell& c) {
    if (!space()) return -1;
    switch (s_[pos_]) {
      case 'n': c = Cell::nothing(); return word("null") ? 0 : -1;
      case 't': c = Cell::boolean(true); return word("true") ? 0 : -1;
      case 'f': c = Cell::boolean(false); return word("false") ? 0 : -1;
      case '"': {
        std::string_view t;
        if (!string(t)) return -1;
        c = text(t);
        return 0;
      }
      case '[':
        if (open_.size() >= static_cast<size_t>(json::kMaxDepth)) return -1;
        ++pos_;
        open_.push_back({false, items_.size(), {}});
        return 1;
      case '{':
        if (open_.size() >= static_cast<size_t>(json::kMaxDepth)) return -1;
        ++pos_;
        open_.push_back({true, members_.size(), {}});
        return 1;
      case '-': case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        return number(c) ? 0 : -1;
      default: return -1;
    }
  }

  // The string literal at the cursor (at its quote), as a view into the text when decoding
  // would not change it, else decoded into scratch. False on a fault.
  bool string(std::string_view& out) {
    const size_t start = pos_ + 1;
    const size_t run = json::textRun(s_ + start, n_ - start);
    if (start + run < n_ && s_[start + run] == '"') {
      pos_ = start + run + 1;
      out = {s_ + start, run};
      return true;
    }
    scratch_.clear();
    size_t end = json::decodeString(text_, pos_, scratch_);
    if (end == std::string_view::npos) return false;
    pos_ = end;
    out = scratch_;
    return true;
  }

  bool number(Cell& c) {
    const size_t at = pos_;
    double d = 0;
    bool exact = false, valid = false;
    const size_t n = json::scanNumber(text_.substr(pos_), d, exact, &valid);
    if (!valid) return false;
    pos_ += n;
    const std::string_view literal = text_.substr(at, n);
    if (integers_ && literal.find_first_of(".eE") == std::string_view::npos) {
      int64_t i = 0;
      auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), i);
      if (ec == std::errc() && end == literal.data() + literal.size()) {
        c = Cell::integer(i);
        return true;
      }
    }
    if (exact || json::toDouble(literal, d)) {
      c = Cell::floating(d);
      return true;
    }
    // Beyond the double range: nothing, and the first such number is reported at the end.
    if (numberAt_ == std::string_view::npos) {
      numberAt_ = at;
      numberLength_ = n;
    }
    c = Cell::nothing();
    return true;
  }

  // A key as the entry keeps it: in the text when the text is kept, else one copy in the
  // store per distinct key of up to kInternedKey bytes (keys repeat from object to object),
  // found again through a hash table of the copies made.
  std::string_view keyOf(std::string_view k) {
    if (borrow_ && k.data() >= text_.data() && k.data() < text_.data() + text_.size()) return k;
    if (k.size() > kInternedKey) return store_->copy(k);
    if (keys_.empty()) keys_.resize(256);
    const size_t mask = keys_.size() - 1;
    for (size_t i = hashKey(k) & mask;; i = (i + 1) & mask) {
      std::string_view& slot = keys_[i];
      if (slot.data() == nullptr) {
        if (interned_ >= kMaxInterned) return store_->copy(k);  // a document of distinct keys
        slot = store_->copy(k);  // never a null pointer, even when empty
        std::string_view copied = slot;
        if (++interned_ * 2 > keys_.size()) growKeys();
        return copied;
      }
      if (sameName(slot, k)) return slot;
    }
  }

  static size_t hashKey(std::string_view k) {
    uint64_t h = k.size() * 0x9E3779B97F4A7C15ULL;
    const char* p = k.data();
    if (k.size() >= 8) {
      uint64_t a, b;  // the first and the last eight bytes
      std::memcpy(&a, p, 8);
      std::memcpy(&b, p + k.size() - 8, 8);
      h ^= a + (b << 1 | b >> 63) * 0xC2B2AE3D27D4EB4FULL;
    } else {
      for (size_t i = 0; i < k.size(); ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 0x100000001B3ULL;
    }
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ULL;
    return static_cast<size_t>(h ^ (h >> 32));
  }

  void growKeys() {
    std::vector<std::string_view> old(keys_.size() * 2);
    old.swap(keys_);
    const size_t mask = keys_.size() - 1;
    for (std::string_view k : old) {
      if (k.data() == nullptr) continue;
      size_t i = hashKey(k) & mask;
      while (keys_[i].data() != nullptr) i = (i + 1) & mask;
      keys_[i] = k;
    }
  }

  // Bytes that lie in the text stay there when the text is kept; others are copied.
  std::string_view stable(std::string_view s) {
    bool inText = s.data() >= text_.data() && s.data() < text_.data() + text_.size();
    return borrow_ && inText ? s : store_->copy(s);
  }

  Cell text(std::string_view s) {
    if (s.size() > Cell::kMaxCount) return Cell::boxed(store_->box(Value::text(std::string(s))));
    s = stable(s);
    return Cell::text(s.data(), s.size());
  }

  // The list of the members gathered from base on; the outermost takes their run's block.
  Cell array(size_t base, bool outermost) {
    const size_t n = items_.size() - base;
    if (outermost && n > 0) {
      Cell* cells = items_.take();
      store_->adopt(cells);
      return Cell::list(cells, n);
    }
    Cell* cells = store_->cells(n);
    if (n > 0) std::memcpy(static_cast<void*>(cells), items_.at(base), n * sizeof(Cell));
    items_.cut(base);
    return Cell::list(cells, n);
  }

  // The map of the members gathered from base on, sorted by key. Objects of one document
  // mostly repeat a few sets of keys in the same order: the order found for the last object of
  // each member count is kept with its keys and taken again when the next one's keys match.
  Cell object(size_t base, bool outermost) {
    const size_t n = members_.size() - base;
    Entry* first = n > 0 ? members_.at(base) : nullptr;
    Shape* shape = n >= 2 && n < kShapes ? &shapes_[n] : nullptr;
    bool known = shape && shape->keys.size() == n;
    for (size_t i = 0; i < n && known; ++i) known = sameName(shape->keys[i], first[i].key());
    if (!known) {
      bool ordered = true;
      for (size_t i = 1; i < n && ordered; ++i) ordered = keyLess(first[i - 1].key(), first[i].key());
      order_.clear();
      if (!ordered) sortedOrder(first, n);
      if (shape) {
        shape->keys.resize(n);
        for (size_t i = 0; i < n; ++i) shape->keys[i] = first[i].key();
        shape->order = order_;
      }
    } else {
      order_ = shape->order;
    }
    if (order_.empty() && outermost && n > 0) {
      Entry* entries = members_.take();
      store_->adopt(entries);
      return Cell::map(entries, n);
    }
    if (order_.empty()) {
      Entry* entries = store_->entries(n);
      if (n > 0) std::memcpy(static_cast<void*>(entries), first, n * sizeof(Entry));
      members_.cut(base);
      return Cell::map(entries, n);
    }
    Entry* entries = store_->entries(order_.size());
    for (size_t i = 0; i < order_.size(); ++i) new (&entries[i]) Entry(first[order_[i]]);
    members_.cut(base);
    return Cell::map(entries, order_.size());
  }

  // Fills order_ with the positions of the n members to keep, sorted by key, so each entry
  // moves once, into its place; of a repeated key only the last member stays.
  void sortedOrder(const Entry* first, size_t n) {
    order_.resize(n);
    for (size_t i = 0; i < n; ++i) order_[i] = i;
    auto byKey = [first](size_t a, size_t b) { return keyLess(first[a].key(), first[b].key()); };
    std::stable_sort(order_.begin(), order_.end(), byKey);
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i)
      if (i + 1 == n || first[order_[i]].key() != first[order_[i + 1]].key()) order_[kept++] = order_[i];
    order_.resize(kept);
  }

  const char* s_;
  size_t n_;
  size_t pos_ = 0;
  std::string_view text_;
  bool borrow_;
  bool integers_;
  std::string& error_;
  size_t& errorAt_;
  size_t numberAt_ = std::string_view::npos, numberLength_ = 0;  // the first number out of range
  Store* store_;
  Value keepStore_;
  std::string scratch_;  // a text or key with escapes, decoded
  Run<Cell> items_;
  Run<Entry> members_;
  // The members of the object being finished to keep, by key (empty: all, as they are).
  std::vector<size_t> order_;
  std::vector<Open> open_;
  // The keys and order of the last object of each member count below kShapes.
  struct Shape {
    std::vector<std::string_view> keys;
    std::vector<size_t> order;
  };
  static constexpr size_t kShapes = 33;
  Shape shapes_[kShapes];
  // The keys copied into the store, open addressing (empty: null data); interned_ are in use.
  static constexpr size_t kInternedKey = 64;
  static constexpr size_t kMaxInterned = size_t{1} << 16;
  std::vector<std::string_view> keys_;
  size_t interned_ = 0;
};

}  // namespace

bool decodeJsonText(std::string_view text, const Object* owner, bool integers, Value& out, std::string& error,
                    size_t& errorAt) {
  return TextDecoder(text, owner, integers, error, errorAt).decode(out);
}

}  // namespace quilvaron::tmpl
