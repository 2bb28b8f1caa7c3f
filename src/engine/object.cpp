#include "engine/object.h"

namespace oskaran::engine {

std::string Value::TakeText() {
  if (type == Type::TextView) return std::string(view);
  if (type == Type::Empty) return {};
  if (type != Type::Text) throw Error("operation answered a value that is not a text");
  return std::move(text);
}

std::string_view Value::TextView() const {
  if (type == Type::TextView) return view;
  if (type == Type::Empty) return {};
  if (type != Type::Text) throw Error("operation answered a value that is not a text");
  return text;
}

std::int32_t Value::ToInteger() const {
  if (type == Type::Empty) return 0;
  if (type != Type::Integer && type != Type::Boolean)
    throw Error("operation answered a value that is not an integer");
  return number;
}

bool Value::ToBoolean() const { return ToInteger() != 0; }

Handle Value::TakeObject() {
  if (type == Type::Empty) return {};
  if (type != Type::Object) throw Error("operation answered a value that is not an object");
  return std::move(object);
}

}  // namespace oskaran::engine
