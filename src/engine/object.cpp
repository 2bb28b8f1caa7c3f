/*
 * Turns an operation's answer into a plain C++ value: Text and TextView serve alike as text,
 * Integer and Boolean alike as numbers, and NotA throws for a mismatch.
 */
#include "engine/object.h"

namespace oskaran::engine {

void Value::NotA(const char* what) {
  throw Error(ErrorKind::kOperationFailed, std::string("operation answered a value that is not ") + what);
}

std::string Value::TakeText() {
  if (type == Type::TextView) return std::string(view);
  if (type == Type::Empty) return {};
  if (type != Type::Text) NotA("a text");
  // Moves the text out, so take it once per value.
  return std::move(text);
}

std::int32_t Value::ToInteger() const {
  if (type == Type::Empty) return 0;
  if (type != Type::Integer && type != Type::Boolean) NotA("an integer");
  return number;
}

bool Value::ToBoolean() const { return ToInteger() != 0; }

}  // namespace oskaran::engine
