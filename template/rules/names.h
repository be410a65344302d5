// Which names a template reaches as record fields: one rule for the evaluator and the checker.
//
// Contract: a record field is reachable when its name begins with an upper-case letter: A to
// Z, or a letter from U+0080 up that has a different lower-case form ("Ärger", "Ωmega"). A
// name that is not reachable is reported as an unexported field.
#pragma once
#include <string_view>

namespace quilvaron::tmpl::rules {

bool fieldReachable(std::string_view name);

}  // namespace quilvaron::tmpl::rules
