// The reference scanner finds the database fields written in braces in a
// formula text, {TABLE.FIELD}, and hands each to a recorder; the one
// recorder keeps each field once per report, under the key by which placed
// and referenced fields are compared, with the label of the place where
// it was first met.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "check/text_arena.h"

namespace oskaran::formula {

// Keys and contexts are kept whole, however long: a cut key could make two
// different fields compare equal. Both read as string_views of texts that
// the report's record keeps as long as its list; consecutive references of
// one label share one copy of it.
struct FieldReference {
  check::StoredText key;
  check::StoredText context;
};

// Names the place being scanned; stored with each new FieldReference.
extern std::string ReferenceContext;

// ReferenceContext empty, as at the start of a process.
void ResetFormulaState();

// What one report's references may store in all, keys and contexts (a
// context shared by consecutive references is stored once). Only a built
// text reaches it (a formula of thousands of nested braces starts a
// reference at each); the report is then refused whole rather than let
// memory grow without bound or drop references unseen.
inline constexpr std::size_t kMaxReferenceBytes = std::size_t{32} << 20;

// Thrown by the recorder past kMaxReferenceBytes. The guards that absorb
// engine failures let it through, so that the file ends with error 4.
struct TooManyReferences : std::runtime_error {
  TooManyReferences() : std::runtime_error("the report's references exceed their limit") {}
};

using Recorder = void (*)(std::string_view tablePart, std::string_view fieldPart);
using Scanner = void (*)(std::string_view text, Recorder record);

// "_data.FIELD" for the tables _data and _data_ttx (any case), otherwise
// "TABLE.FIELD"; only the letters a to z are upper-cased.
std::string MakeFieldKey(std::string_view tablePart, std::string_view fieldPart);

// Calls record once per reference, in the order of the opening braces. An
// opening brace inside another pair starts a reference of its own; a text
// after an unclosed brace holds none; "{?Pm-...}" (a linked subreport
// parameter) is passed over. Given pRecordReference, it hands the
// references over a few at a time, to the same effect.
void pScanReferences(std::string_view text, Recorder record);

// Appends the reference to the ReferencedFieldList of CurrentReport unless
// its key begins with "@" or is listed already.
void pRecordReference(std::string_view tablePart, std::string_view fieldPart);

}  // namespace oskaran::formula
