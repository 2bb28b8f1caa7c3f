// Reads a report definition dump, the XML document that RptToXml writes for
// a report (X.rpt, then X.xml beside it), into the report model that the
// model engine serves. Beside the mapping of dump paths to engine objects,
// these are the rules it follows.
//
// Finding the dump
// - The file at the report's path is tried first, and only when it is a
//   regular file that begins (after a UTF-8 byte order mark and white space)
//   with '<'; anything else there, a real report file included, is passed
//   over without being read further. When it is not a well-formed Report
//   document, or cannot be read within the limits below, the dump beside it
//   is tried.
// - The dump beside it is the path with its last extension replaced by
//   ".xml" as RptToXml names it: the extension is the part of the file name
//   from its last dot (a directory's dots do not count); a name without a
//   dot gets ".xml" appended. When that is the path itself, it is not read
//   twice.
// - A file is opened without blocking, then examined (what was opened, not
//   what the path named a moment before), and read only when it is a
//   regular file: no FIFO or device, even one swapped in for a report while
//   the run goes on, can stall the run.
//
// What a dump must be, or OpenReport fails (engine::Error, naming the file)
// - A UTF-8 document of at most kMaxDumpBytes bytes (larger files are not
//   read at all) without NUL bytes, well-formed as pugixml checks it, with
//   exactly one root element, named Report (exactly: no prefix, case
//   counts), and nothing but the XML declaration, a DOCTYPE, comments,
//   processing instructions and white space outside it. Duplicate
//   attributes on one element are refused too, and so is any character
//   that XML does not allow, written (a control character other than tab,
//   line feed and carriage return, U+FFFE, U+FFFF, an encoded surrogate)
//   or referred to (&#0;, &#xD800;, a value past U+10FFFF) in character
//   data or an attribute value. Other encodings (UTF-16, a
//   declared ISO-8859-1) are not read as such: dumps are UTF-8.
// - Elements nest at most kMaxDepth deep, the document holds at most
//   kMaxElements elements, and parsing it takes at most kMaxParseBytes of
//   memory (pugixml's allocations are counted while a dump is read): no
//   input, however built, makes the reader use more. Real dumps take about
//   twice their size to parse and hold an element per 100 to 300 bytes.
// - A report holds at most 32767 areas, 32767 sections, and 32767 report
//   objects in each section: the tool reaches them with a 16-bit index.
// - A dump holds at most kMaxSubreports subreports, and an audit of it goes
//   through at most kMaxItemVisits reports, areas, sections and report
//   objects, counting a subreport (with its items) once for every subreport
//   object of the main report that names it, since the walk opens and checks
//   it each time. Likewise the texts that the audit scans or labels with
//   (formulas, condition formulas, names, the field names of subreport
//   links), counted once for every check of the report that holds them, are
//   at most kMaxScannedTextBytes: as much as one dump may hold, so that only
//   a subreport checked again and again reaches it. No dump, however built,
//   makes one report's audit last for hours; real reports stay far below
//   these bounds.
// - A DOCTYPE is skipped unread: no DTD is processed, no entity is defined,
//   nothing is fetched. A reference to an undefined entity stays in the text
//   as written ("&name;"); the five predefined entities and character
//   references are decoded.
//
// Reading
// - A dump path that stands for one text (such as
//   DataDefinition/RecordSelectionFormula) takes its first match in
//   document order; a path that gives a collection takes every match, also
//   across repeated parents.
// - An element's text is the concatenation of its own character data and
//   CDATA sections (not those of its child elements). Line ends are
//   normalised to LF as XML requires (a character reference such as &#13;
//   stays), and text made only of white space is not kept (it holds no
//   formula).
// - Every text is handed to the tool as the dump holds it, in UTF-8: names
//   are compared in that form (OpenSubreport, a formula form against the
//   database fields), and converted only where the run log is written.
// - Report object kinds: the element's name when it names a kind, otherwise
//   @Kind when that does, otherwise 0.
// - A GroupNameFieldDefinition's @Kind that is absent or empty gives 5; one
//   that names no field kind gives 0 (the tool then passes the item over).
// - Database fields are looked up among Database/Tables/Table/Fields/Field
//   by @FormulaForm, or by @FormulaName when @FormulaForm is empty; the first
//   field in document order wins, and an empty formula form matches no
//   field. A SubreportLink's main report field is looked up in the main
//   report's database (it is a field of the main report); a report object's
//   field in the database of its own report.
// - Shapes: "{@…}", "{?…}", "{#…}", "{%…}" and "{T.F}" begin with "{" and
//   end with "}"; a formula form that is empty is a special field (4).
// - Subreports are the main report's SubReports/Report elements; Report
//   elements further down are not read.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "engine/model/item_visits.h"
#include "engine/model/report_model.h"

namespace oskaran::dump {

inline constexpr std::size_t kMaxDumpBytes = std::size_t{16} << 20;   // 16 MiB
inline constexpr std::size_t kMaxParseBytes = std::size_t{64} << 20;  // 64 MiB
inline constexpr int kMaxDepth = 256;
inline constexpr std::size_t kMaxElements = 250000;
inline constexpr std::size_t kMaxSubreports = 1024;
using model::kMaxItemVisits;        // item_visits.h
using model::kMaxScannedTextBytes;

// The main report, with its subreports, of the report at reportPath. Throws
// engine::Error when there is no readable dump for it.
std::shared_ptr<const model::Report> LoadReportDump(const std::string& reportPath);

// The main report of a dump held in memory, read by the same rules; name
// stands for it in failures.
std::shared_ptr<const model::Report> ParseReportDump(std::string text, const std::string& name);

// The path of the dump that RptToXml writes beside reportPath.
std::string DumpPathBeside(const std::string& reportPath);

}  // namespace oskaran::dump
