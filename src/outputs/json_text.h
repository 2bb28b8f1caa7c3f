// JSON text, written as it goes with RapidJSON's writer (no document is
// built). Texts are taken as UTF-8; an ill-formed part of one is written as
// U+FFFD. Names of files and folders keep every byte instead (Name). Keys
// are the writers' own ASCII names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
// Not RAPIDJSON_SSE2: Debian's RapidJSON then leaves the control
// characters 0x1A to 0x1F of a long text unescaped.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <string>
#include <string_view>

namespace oskaran::outputs {

class JsonText {
 public:
  // capacity: the bytes to make room for at once.
  explicit JsonText(std::size_t capacity = 4096) : buffer_(nullptr, capacity), writer_(buffer_) {}
  JsonText(const JsonText&) = delete;
  JsonText& operator=(const JsonText&) = delete;

  void BeginObject() { writer_.StartObject(); }
  void EndObject() { writer_.EndObject(); }
  void BeginArray() { writer_.StartArray(); }
  void EndArray() { writer_.EndArray(); }
  // Keys are the writers' own names, in ASCII without a quote, a backslash
  // or a control character: written as they are, unchecked.
  void Key(std::string_view key) { Quoted(key); }
  void String(std::string_view text) {
    if (Plain(text)) {
      Quoted(text);
      return;
    }
    const std::string_view valid = WellFormed(text, scratch_);
    writer_.String(valid.data(), static_cast<rapidjson::SizeType>(valid.size()));
  }
  // A file or folder name as the system gave it: its well-formed UTF-8 as
  // a text, and each other byte b as the lone surrogate U+DC00+b
  // ("\udcff"), which no well-formed name holds: two names never give one
  // text, and the bytes can be had back (NameOfParsed).
  void Name(std::string_view name) {
    if (Plain(name)) {
      Quoted(name);
      return;
    }
    scratch_.clear();
    AppendNameBody(name, scratch_);
    Quoted(scratch_);
  }
  void Int(std::int64_t value) { writer_.Int64(value); }
  void Bool(bool value) { writer_.Bool(value); }
  void Null() { writer_.Null(); }

  // A member whose value is a text.
  void Field(std::string_view key, std::string_view text) {
    Key(key);
    String(text);
  }

  // A member whose value is a name.
  void NameField(std::string_view key, std::string_view name) {
    Key(key);
    Name(name);
  }

  // A text given by its JSON string body (what goes between the quotes,
  // escaped), as AppendBody gives it.
  void StringOfBody(std::string_view body) { Quoted(body); }
  // A value that a JsonText wrote whole (its Written()), put down as it
  // is: what repeats is made once and copied. In one copy, as Quoted
  // does: the writer's own raw value goes a character at a time.
  void Raw(std::string_view value) {
    writer_.RawValue("", 0, rapidjson::kObjectType);
    if (!value.empty()) std::memcpy(buffer_.Push(value.size()), value.data(), value.size());
  }
  // Appends the JSON string body of text to out: the parts of a text
  // escaped apart read as the whole text escaped, where they are cut
  // between characters.
  static void AppendBody(std::string_view text, std::string& out);
  // The same for a name, as Name writes it.
  static void AppendNameBody(std::string_view name, std::string& out);
  // A name as a JSON parser gives back what Name wrote (each lone
  // surrogate U+DC80 to U+DCFF in UTF-8's three bytes): its bytes.
  static std::string NameOfParsed(std::string_view parsed);

  // Begins another whole value after the one written, with a comma
  // between (a list of values, each written on its own).
  void NextValue() {
    buffer_.Put(',');
    writer_.Reset(buffer_);
  }

  // Forgets what was written, keeping the room.
  void Clear() {
    buffer_.Clear();
    writer_.Reset(buffer_);
  }

  // Everything written so far, which need not be a whole value.
  std::string_view Written() const { return {buffer_.GetString(), buffer_.GetSize()}; }

 private:
  // text, or its ill-formed parts replaced in scratch.
  static std::string_view WellFormed(std::string_view text, std::string& scratch);

  // Well-formed UTF-8 without a control character, a quote or a
  // backslash: the text is its own JSON string body, as the writer would
  // write it. Most texts are such (keys, names, labels).
  static bool Plain(std::string_view text);

  // Writes a plain text in quotes with one copy: the writer puts down what
  // goes before the value (a comma, a colon) for an empty raw value, and
  // the text follows it in the buffer, as a raw value would.
  void Quoted(std::string_view text) {
    writer_.RawValue("", 0, rapidjson::kStringType);
    char* out = buffer_.Push(text.size() + 2);
    out[0] = '"';
    if (!text.empty()) std::memcpy(out + 1, text.data(), text.size());
    out[text.size() + 1] = '"';
  }

  rapidjson::StringBuffer buffer_;
  rapidjson::Writer<rapidjson::StringBuffer> writer_;
  std::string scratch_;  // a text with its ill-formed parts replaced
};

}  // namespace oskaran::outputs
