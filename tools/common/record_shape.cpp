#include "tools/common/record_shape.h"

namespace qvgen {

using quilvaron::DataShape;
using quilvaron::Kind;

DataShape generatorRecordShape() {
  static const quilvaron::RecordType type(
      "Config", {"Package", "TfTitle", "TfName", "TfID", "KwID", "StructName", "Fields", "BindingName", "BindingPkg",
                 "BindingType", "BoundType", "KeyFields", "KeyFieldsBound"});
  DataShape text = DataShape::of(Kind::Text);
  return DataShape::record(type, {text, text, text, text, text, text, DataShape::of(Kind::TextMap), text, text, text,
                                  text, DataShape::of(Kind::JsonMap), DataShape::of(Kind::JsonMap)});
}

std::vector<std::pair<std::string, DataShape>> programFunctionResults() {
  return {{"title", DataShape::of(Kind::Text)},
          {"lower", DataShape::of(Kind::Text)},
          {"neq", DataShape::of(Kind::Bool)},
          {"isInt", DataShape::of(Kind::Bool)},
          {"isPresent", DataShape::of(Kind::Bool)}};
}

}  // namespace qvgen
