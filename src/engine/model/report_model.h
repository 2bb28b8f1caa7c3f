// A report definition held in memory: what the model engine serves through
// the automation operations. The report dump reader builds it from a dump;
// tests build it directly. Texts are UTF-8, as the tool receives them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/dispids.h"
#include "engine/where_used.h"

namespace oskaran::model {

// Condition formula texts by condition type code; a code without an entry
// has the empty formula. The engine is asked for every type on every item
// and almost every answer is "none", so a code is looked up in constant
// time: a bit per code tells whether it has a formula, and the number of
// bits below it gives the formula's place.
class Conditions {
 public:
  static constexpr int kBits = 256;  // every type code of the engine is below

  Conditions() = default;
  Conditions(std::initializer_list<std::pair<std::int16_t, std::string>> entries) {
    for (const auto& [code, text] : entries) emplace(code, text);
  }

  // Adds the formula of code unless code has one already.
  void emplace(std::int16_t code, std::string text) {
    if (code < 0 || code >= kBits) {
      for (const auto& other : others_)
        if (other.first == code) return;
      others_.emplace_back(code, std::move(text));
      return;
    }
    const auto bit = static_cast<unsigned>(code);
    if (present_[bit / 64] & (std::uint64_t{1} << (bit % 64))) return;
    texts_.insert(texts_.begin() + static_cast<std::ptrdiff_t>(Rank(bit)), std::move(text));
    present_[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }

  // The formula of code, or null when it has none.
  const std::string* find(std::int16_t code) const {
    if (code < 0 || code >= kBits) {
      for (const auto& other : others_)
        if (other.first == code) return &other.second;
      return nullptr;
    }
    const auto bit = static_cast<unsigned>(code);
    if (!(present_[bit / 64] & (std::uint64_t{1} << (bit % 64)))) return nullptr;
    return &texts_[Rank(bit)];
  }

  bool empty() const { return texts_.empty() && others_.empty(); }
  // Codes 0 to 255, a bit each (bit c % 64 of word c / 64): set when the
  // code has a formula.
  const std::uint64_t* CodeBits() const { return present_; }
  template <class F>
  void ForEach(F&& f) const {
    for (const std::string& text : texts_) f(text);
    for (const auto& other : others_) f(other.second);
  }
  friend bool operator==(const Conditions&, const Conditions&) = default;

 private:

  // How many codes below bit have a formula.
  std::size_t Rank(unsigned bit) const {
    std::size_t rank = 0;
    for (unsigned word = 0; word < bit / 64; ++word) rank += static_cast<std::size_t>(std::popcount(present_[word]));
    const std::uint64_t below = (std::uint64_t{1} << (bit % 64)) - 1;
    return rank + static_cast<std::size_t>(std::popcount(present_[bit / 64] & below));
  }

  std::uint64_t present_[kBits / 64] = {};
  std::vector<std::string> texts_;  // by code
  std::vector<std::pair<std::int16_t, std::string>> others_;  // codes outside the bits
};

struct FieldDefinition {
  engine::FieldKind kind = engine::FieldKind::kUnknown;
  std::string name;       // the formula form, as {TABLE.FIELD}
  std::string tableName;  // database fields only
  std::string fieldName;
};

// A field shown inside a text object's text, with the conditions of its
// own formats.
struct EmbeddedField {
  FieldDefinition field;
  Conditions conditions;
};

struct ReportObject {
  engine::ObjectKind kind = engine::ObjectKind::kUnknown;
  std::string name;
  Conditions conditions;
  FieldDefinition field;      // field and blob field objects
  std::string subreportName;  // subreport objects
  // Text objects read from a report file: the fields their text embeds.
  // They place nothing and their formats are not the object's conditions,
  // as the runtime has it; nothing serves them yet.
  std::vector<EmbeddedField> embeddedFields;
};

struct Section {
  std::string name;
  Conditions conditions;
  std::vector<ReportObject> objects;
};

struct Area {
  std::string name;
  Conditions conditions;
  std::vector<Section> sections;
};

struct FormulaField {
  std::string name;  // bare name: Total for {@Total}
  std::string text;
};

struct GroupNameField {
  engine::FieldKind kind = engine::FieldKind::kGroupName;
  std::string name;
  std::string groupLabel;
  std::string groupFormula;
};

struct RunningTotal {
  std::string name;
  std::string firstFormula;
  std::string secondFormula;
};

struct SubreportLink {
  FieldDefinition mainReportField;
};

// What a report model was read from.
enum class ReadFrom : std::uint8_t { kUnknown, kReportFile, kDump };

// Measured over the corpus and the benchmark's large reports: reading a
// report holds its decoded bytes and about twice as much again (the parsed
// document or the records, then the model) at its peak.
inline constexpr std::uint64_t kHeldPerDecodedByte = 3;

struct Report {
  std::string name;  // a subreport's name; empty for a main report
  ReadFrom source = ReadFrom::kUnknown;  // main report only
  // Main report only: the bytes its reader decoded to build it (a dump's
  // text; a report file's decoded streams, and the file itself when read
  // whole), what its reading held at once beside the model; 0 when not
  // known.
  std::uint64_t decodedBytes = 0;
  std::string recordSelectionFormula;
  std::string groupSelectionFormula;
  std::vector<FormulaField> formulaFields;
  std::vector<GroupNameField> groupNameFields;
  std::vector<RunningTotal> runningTotals;
  std::vector<Area> areas;  // a report's sections are those of its areas, in order
  std::vector<SubreportLink> links;  // links that feed this report as a subreport
  std::vector<Report> subreports;    // main report only
  // Where it uses its database: read only when a run asks for it, never
  // read by the audit; null otherwise.
  std::shared_ptr<const engine::WhereUsed> whereUsed;
};

// The where-used items the model holds already (placed fields, formulas,
// selections, conditions, groups, running totals, subreport links),
// added to out; a reader adds what only it reads.
void AddModelUses(const Report& report, engine::WhereUsed& out);

// What reading report held in memory at its peak, in bytes; 0 when not
// known.
inline std::uint64_t HeldAtPeak(const Report& report) { return report.decodedBytes * kHeldPerDecodedByte; }

}  // namespace oskaran::model
