// The report engine as the checking logic sees it: automation objects that
// answer operations by dispatch identifier, like COM's IDispatch. Every
// provider (COM, report dumps, the in-memory test engine) implements Object;
// the logic only ever holds Handles and calls the typed operations of
// operations.h.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/error.h"

namespace oskaran::engine {

using DispId = std::int32_t;

// Method call versus property read: the two ways an operation is invoked.
enum class CallKind { Method, PropertyGet };

// One argument in the exact form the runtime expects it. A text argument
// views the caller's text, which outlives the call.
struct Arg {
  enum class Type { I2, I4, Text };  // 16-bit variant, 32-bit integer, text
  Type type = Type::I4;
  std::int32_t number = 0;
  std::string_view text;  // a path, in the system's narrow (ANSI) character set

  static Arg I2(std::int16_t value) { return {Type::I2, value, {}}; }
  static Arg I4(std::int32_t value) { return {Type::I4, value, {}}; }
  static Arg Text(std::string_view value) { return {Type::Text, 0, value}; }
};

// A failed engine operation (error.h). Providers throw it; the logic
// catches it only at the levels where a failure is absorbed or turned into
// an error line.

struct Value;
class Handle;
class Object;
struct WhereUsed;

// Answers that an object holds ready, so that the operations made most
// often cost no call: the sweep makes four for every condition type of
// every area, section and report object, and almost every answer is "no
// formula". A provider that keeps its report in memory fills them in; an
// operation that they do not cover, and every object that has none (COM),
// goes through Invoke. Each answer is the one Invoke would give.
struct ReadyAnswers {
  // Item(i) of a collection, 1 <= i <= items.size(): the item's object,
  // which the collection keeps alive, or null (not made yet: ask).
  bool isCollection = false;
  std::span<Object* const> items;
  // Name, a text that stays valid while the report that holds the object
  // is open.
  bool hasName = false;
  std::string_view name;
  // conditionOperation's formula for type codes 0 to 255 (bit c % 64 of
  // word c / 64): a clear bit means the empty formula; a set bit, or a
  // code outside, is asked. Held here, not behind a pointer: the sweep
  // reads it for every condition type.
  bool hasConditionCodes = false;
  DispId conditionOperation = 0;
  std::uint64_t conditionCodes[4] = {};
  // A main report: what its reading held in memory at its peak, in bytes,
  // where the engine tells (the runtime does not).
  bool hasHeldBytes = false;
  std::uint64_t heldBytes = 0;
  // A report (main or subreport): where it uses its database
  // (where_used.h), kept by the report, when the engine read it; null
  // otherwise (the runtime, or a run that did not ask).
  const std::shared_ptr<const WhereUsed>* whereUsed = nullptr;
};

// A reference-counted automation object. A new object is handed out with
// one reference, which its Handle owns. The count is kept here, without a
// virtual call: the sweep takes and drops an item twice per condition type.
class Object {
 public:
  void AddRef() { ++references_; }
  void Release() {
    if (--references_ == 0) Destroy();
  }
  // Throws Error when the operation fails.
  virtual Value Invoke(DispId id, CallKind kind, std::span<const Arg> args) = 0;
  // What the object answers without a call; all empty for most objects.
  const ReadyAnswers& Ready() const { return ready_; }

 protected:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;
  // Called once the last reference is gone.
  virtual void Destroy() { delete this; }
  ReadyAnswers& SetReady() { return ready_; }

 private:
  long references_ = 1;  // the engine is used from one thread only
  ReadyAnswers ready_;
};

// Holds one reference to an Object, or none (the empty handle), and gives it
// back when dropped.
class Handle {
 public:
  Handle() = default;
  // Takes over a reference the caller already holds.
  static Handle Adopt(Object* object) {
    Handle h;
    h.object_ = object;
    return h;
  }
  Handle(const Handle& other) : object_(other.object_) {
    if (object_) object_->AddRef();
  }
  Handle(Handle&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
  Handle& operator=(Handle other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Handle() { Reset(); }

  void Reset() {
    if (object_) {
      Object* o = object_;
      object_ = nullptr;
      o->Release();
    }
  }
  bool empty() const { return object_ == nullptr; }
  explicit operator bool() const { return object_ != nullptr; }
  Object* get() const { return object_; }

  // An operation on the empty handle answers the empty value: an item that
  // the engine did not give has no name, no formulas and no children.
  Value Invoke(DispId id, CallKind kind, std::span<const Arg> args = {}) const;

 private:
  Object* object_ = nullptr;
};

// The result of an operation.
struct Value {
  // TextView: text that the answering object keeps; valid while that
  // object lives, so a provider may answer without copying.
  enum class Type { Empty, Text, TextView, Integer, Boolean, Object };
  Type type = Type::Empty;
  std::string text;  // UTF-8 (platform/narrow_text.h)
  std::string_view view;
  std::int32_t number = 0;
  Handle object;

  static Value OfText(std::string t) {
    Value v;
    v.type = Type::Text;
    v.text = std::move(t);
    return v;
  }
  static Value OfTextView(std::string_view t) {
    Value v;
    v.type = Type::TextView;
    v.view = t;
    return v;
  }
  static Value OfInteger(std::int32_t n) {
    Value v;
    v.type = Type::Integer;
    v.number = n;
    return v;
  }
  static Value OfBoolean(bool b) {
    Value v;
    v.type = Type::Boolean;
    v.number = b ? 1 : 0;
    return v;
  }
  static Value OfObject(Handle h) {
    Value v;
    v.type = h ? Type::Object : Type::Empty;
    v.object = std::move(h);
    return v;
  }

  // Conversions the operations need. Empty gives the empty text, 0, false
  // or the empty handle; any other mismatch is an engine failure.
  std::string TakeText();
  // The text without a copy, valid while this value and the object that
  // answered live.
  std::string_view TextView() const;
  std::int32_t ToInteger() const;
  bool ToBoolean() const;
  Handle TakeObject();

 private:
  [[noreturn]] static void NotA(const char* what);
};

// Inline: the sweep makes hundreds of these calls for every item.
inline std::string_view Value::TextView() const {
  if (type == Type::TextView) return view;
  if (type == Type::Empty) return {};
  if (type != Type::Text) NotA("a text");
  return text;
}

inline Handle Value::TakeObject() {
  if (type == Type::Empty) return {};
  if (type != Type::Object) NotA("an object");
  return std::move(object);
}

inline Value Handle::Invoke(DispId id, CallKind kind, std::span<const Arg> args) const {
  if (!object_) return Value{};
  return object_->Invoke(id, kind, args);
}

}  // namespace oskaran::engine
