#include "formula/references.h"

#include "check/report_record.h"
#include "lists/list_store.h"

namespace oskaran::formula {

std::string ReferenceContext;

void ResetFormulaState() { ReferenceContext.clear(); }

namespace {

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

void AppendUpper(std::string& out, std::string_view text) {
  for (char c : text) out.push_back(UpperAscii(c));
}

}  // namespace

std::string MakeFieldKey(std::string_view tablePart, std::string_view fieldPart) {
  std::string key;
  key.reserve(tablePart.size() + fieldPart.size() + 6);
  if (EqualsIgnoringAsciiCase(tablePart, "_data") || EqualsIgnoringAsciiCase(tablePart, "_data_ttx"))
    key = "_data";
  else
    AppendUpper(key, tablePart);
  key.push_back('.');
  AppendUpper(key, fieldPart);
  return key;
}

void pScanReferences(std::string_view text, Recorder record) {
  std::size_t open = text.find('{');
  std::size_t close = 0;
  bool closeSought = false;
  while (open != std::string_view::npos) {
    // The closing brace of an opening brace is the first one after it;
    // kept between passes so that a text of many braces stays linear.
    if (!closeSought || (close != std::string_view::npos && close < open)) {
      close = text.find('}', open);
      closeSought = true;
    }
    const std::string_view inner =
        close == std::string_view::npos ? std::string_view() : text.substr(open + 1, close - open - 1);
    const bool linkedParameter = inner.size() >= 4 && EqualsIgnoringAsciiCase(inner.substr(0, 4), "?Pm-");
    if (!linkedParameter) {
      const std::size_t dot = inner.find('.');
      if (dot != std::string_view::npos) record(inner.substr(0, dot), inner.substr(dot + 1));
    }
    open = text.find('{', open + 1);
  }
}

void pRecordReference(std::string_view tablePart, std::string_view fieldPart) {
  FieldReference entry;
  entry.key = MakeFieldKey(tablePart, fieldPart);
  if (entry.key[0] == '@') return;
  check::ReportRecord& record = *check::CurrentReport;
  auto& list = record.ReferencedFieldList;
  for (const FieldReference* listed = lists::ListFirst(list); listed; listed = lists::ListNext(list))
    if (listed->key == entry.key) return;
  record.referenceBytes += entry.key.size() + ReferenceContext.size();
  if (record.referenceBytes > kMaxReferenceBytes) throw TooManyReferences();
  entry.context = ReferenceContext;
  lists::ListAppend(list, std::move(entry));
}

}  // namespace oskaran::formula
