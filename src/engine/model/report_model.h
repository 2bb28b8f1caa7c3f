// A report definition held in memory: what the model engine serves through
// the automation operations. The report dump reader builds it from a dump;
// tests build it directly. Texts are UTF-8, as the tool receives them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace oskaran::model {

// Condition formula texts by condition type code; a code without an entry
// has the empty formula.
using Conditions = std::map<std::int16_t, std::string>;

struct FieldDefinition {
  std::int32_t kind = 0;  // 1 database field, 2 formula, 3 summary, ...
  std::string name;       // the formula form, as {TABLE.FIELD}
  std::string tableName;  // database fields only
  std::string fieldName;
};

struct ReportObject {
  std::int32_t kind = 0;  // 1 field, 5 subreport, 9 blob field, ...
  std::string name;
  Conditions conditions;
  FieldDefinition field;       // field objects (kinds 1 and 9)
  std::string subreportName;   // subreport objects (kind 5)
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
  std::int32_t kind = 5;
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

struct Report {
  std::string name;  // a subreport's name; empty for a main report
  std::string recordSelectionFormula;
  std::string groupSelectionFormula;
  std::vector<FormulaField> formulaFields;
  std::vector<GroupNameField> groupNameFields;
  std::vector<RunningTotal> runningTotals;
  std::vector<Area> areas;  // a report's sections are those of its areas, in order
  std::vector<SubreportLink> links;  // links that feed this report as a subreport
  std::vector<Report> subreports;    // main report only
};

}  // namespace oskaran::model
