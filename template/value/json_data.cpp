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

// Decodes a checked text with the forward cursor into one store. The members of the
// containers being read gather on two runs shared by all depths and are copied into exactly
// sized runs of the store when each container ends; the outermost container takes its run's
// block instead, so a large document is never held twice.
class TextDecoder {
 public:
  TextDecoder(std::string_view text, const Object* owner, bool integers, std::string& error, size_t& errorAt)
      : r_(text), text_(text), borrow_(owner != nullptr), integers_(integers), error_(error), errorAt_(errorAt) {
    store_ = new Store;
    keepStore_ = Value::jsonMap(store_->entries(0), 0, store_);  // counts the store while decoding
    if (owner) {
      store_->keep = owner;
      retain(owner);
    }
  }

  Value decode() { return Value::of(document(), store_); }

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
  // becomes a member of the container around it, and the outermost is the document.
  Cell document() {
    Cell c = Cell::nothing();
    if (begin(c)) return c;  // a scalar document
    for (;;) {
      bool opened = false;
      Open& o = open_.back();  // not used once begin() has opened another
      if (o.object) {
        std::string_view key;
        while (r_.nextMember(key, scratch_)) {
          o.key = keyOf(key);  // a decoded key sits in scratch, which the value may reuse
          if (!begin(c)) {
            opened = true;
            break;
          }
          members_.push(store_->entry(o.key, c, false));
        }
      } else {
        while (r_.nextElement()) {
          if (!begin(c)) {
            opened = true;
            break;
          }
          items_.push(c);
        }
      }
      if (opened) continue;
      const Open done = open_.back();
      open_.pop_back();
      c = done.object ? object(done.base, open_.empty()) : array(done.base, open_.empty());
      if (open_.empty()) return c;
      Open& outer = open_.back();
      outer.object ? members_.push(store_->entry(outer.key, c, false)) : items_.push(c);
    }
  }

  // The value at the cursor: a scalar is read into c (true); a container is opened (false).
  // Inlined: it is the step of every value.
  [[gnu::always_inline]] bool begin(Cell& c) {
    switch (r_.peek()) {
      case json::Kind::Null: r_.readNull(); c = Cell::nothing(); return true;
      case json::Kind::Bool: c = Cell::boolean(r_.readBool()); return true;
      case json::Kind::Number: c = number(); return true;
      case json::Kind::String: c = text(r_.readStringView(scratch_)); return true;
      case json::Kind::Array:
        r_.beginArray();
        open_.push_back({false, items_.size(), {}});
        return false;
      case json::Kind::Object:
        r_.beginObject();
        open_.push_back({true, members_.size(), {}});
        return false;
    }
    return true;
  }

  Cell number() {
    size_t at = r_.offset();
    std::string_view literal;
    double d = 0;
    if (!integers_) {
      if (r_.readDouble(literal, d)) return Cell::floating(d);
    } else {
      literal = r_.readNumber();
      if (literal.find_first_of(".eE") == std::string_view::npos) {
        int64_t i = 0;
        auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), i);
        if (ec == std::errc() && end == literal.data() + literal.size()) return Cell::integer(i);
      }
      if (json::toDouble(literal, d)) return Cell::floating(d);
    }
    if (error_.empty()) {
      std::deque<std::string> keys;
      error_ = numberError(literal, pathTo(text_, at, keys));
      errorAt_ = at;
    }
    return Cell::nothing();
  }

  // Bytes that lie in the text stay there when the text is kept; others are copied.
  std::string_view stable(std::string_view s) {
    bool inText = s.data() >= text_.data() && s.data() < text_.data() + text_.size();
    return borrow_ && inText ? s : store_->copy(s);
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

  json::Reader r_;
  std::string_view text_;
  bool borrow_;
  bool integers_;
  std::string& error_;
  size_t& errorAt_;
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

Value decodeJsonText(std::string_view text, const Object* owner, bool integers, std::string& error,
                     size_t& errorAt) {
  return TextDecoder(text, owner, integers, error, errorAt).decode();
}

}  // namespace quilvaron::tmpl
