// Between the public API and the engine's own types. Private to the engine and to the
// programs built with it that also hold engine values of their own.
//
// Contract: a public Value holds exactly one engine Value in its storage; in() reaches it
// and out() wraps a copy. internalFunction() turns a public function into the engine's
// descriptor, handing the body public values and taking its result back. loadInvoked()
// runs a set's loader.
#pragma once
#include <functional>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "quilvaron/template.h"
#include "template/check/shape.h"
#include "template/value/func.h"
#include "template/set.h"
#include "template/value/value.h"

namespace quilvaron::detail {

// A public Value's storage (rep_, 32 bytes aligned to 8) holds one engine Value.
struct ValueAccess {
  static constexpr bool kFits = sizeof(tmpl::Value) <= sizeof(Value::rep_) && alignof(tmpl::Value) <= alignof(Value);
  static_assert(kFits);  // an engine value fits a public value's storage
  static const tmpl::Value& in(const Value& v) { return *std::launder(reinterpret_cast<const tmpl::Value*>(v.rep_)); }
  static tmpl::Value& in(Value& v) { return *std::launder(reinterpret_cast<tmpl::Value*>(v.rep_)); }
  static Value out(tmpl::Value v) {
    Value r;
    in(r) = std::move(v);
    return r;
  }
  static tmpl::Set& set(TemplateSet& s);
  static const tmpl::check::Shape& shape(const DataShape& d);
  static DataShape shape(tmpl::check::Shape s);
  static const tmpl::Set& set(const TemplateSet& s);
};

tmpl::Function internalFunction(std::string name, std::vector<Param> params, bool variadic, Function body);

// Asks loader for the templates that {{template}} invokes and the set lacks, each name once
// (asked holds those already asked for), parsing what it gives; again for what those invoke.
bool loadInvoked(TemplateSet& set, const TemplateSet::Loader& loader, std::set<std::string, std::less<>>& asked,
                 Error& error);

}  // namespace quilvaron::detail
