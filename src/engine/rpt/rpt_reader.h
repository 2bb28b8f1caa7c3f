// Reads a report file (.rpt) itself into the report model that the model
// engine serves, the same model the dump reader builds for the report: the
// compound file and its streams (compound_file.h), their records
// (records.h), then the items of each report from its records.
//
// What is read from a report's Contents records
// Record types, pools and formula kinds are named in rpt_format.h.
// - Database fields: the kUsedField records, in order, name the columns the
//   report uses by field id (qe_session.h): {Alias.Field}. In versions 7
//   and 8 each holds its clear name instead, split after the longest alias
//   of Database (TLV) (database_tlv.h) that it begins with, and a dot.
// - Formulas: every kFormulaBody record, in pre-order over the whole stream (a
//   formula reference's index counts them so). Kind 0 are the named
//   formulas, kept in file order; kind 1 the record selection, kind 2 the
//   group selection (the first of each; in versions 7 and 8 the first at
//   top level after record::kFieldManagerEnd, as the field manager holds
//   drafts of them).
// - Groups: the top-level kGroup records inside a group area bracket
//   (kGroupAreas ... its closer) and outside any area; their condition field gives
//   the group name field GroupName ({Alias.Field}), labelled with the
//   stored text of its group name reference, or Group #N Name (N its
//   position) when that text is empty. A group whose group name reference
//   is empty has no group name field. A pool-4 reference names the group
//   whose own group name reference it equals, text and index (the text is
//   the designer's wording, the index not the group's position); one that
//   no group holds keeps its text and names no group.
// - Running totals: kRunningTotal records (name in kRunningTotalBody/kName,
//   summarized and secondary fields in kRunningTotalBody).
// - Areas (kArea in an area bracket: kReportAreas, kPageAreas, kGroupAreas,
//   kDetailAreas; the first area of a bracket is its header), their
//   sections (band records wrapping kSectionBody) and the objects of each
//   section (opener records holding kObjectBody, up to their closer). Areas
//   are presented as the runtime presents them: report header, page
//   header, group headers outermost first, details, group footers innermost
//   first, report footer, page footer; the detail bracket's second area
//   (DetailFooter1) is left out when it has no section, and follows the
//   details when it has some.
// - Text objects: the fields their text embeds (kEmbeddedField up to its
//   closer) with the conditions of their own font and formats, which are
//   not the text object's; they place nothing.
// - Condition formulas: the slots of the wrapper records that follow each
//   area, section and object (condition_slots.h). A filled slot names a
//   formula by its pre-order index; a formula with an empty text gives no
//   condition, and when two slots give one code the first wins.
// - Subreports: each Subdocument N storage is a subreport, named by the
//   document name of its own kReportRoot record, in the order of N. A
//   subreport object (kSubreportObject) names its storage by number; the
//   kSubreportLink records after it give the subreport's links, whose
//   fields are the main report's. A subreport object whose storage is missing keeps the name
//   "Subdocument N", which names no subreport: opening it fails, as it does
//   for a dump that lacks the subreport.
//
// A file the reader does not fully understand is refused, never half read:
// a decoded record whose schema word is not schema::kContents, a record that does not
// fit its layout, a reference that does not resolve, an area or section
// whose stated section or object count is not what it holds, an item
// outside its bracket. Counts are bounded as for dumps: 32767 areas and
// sections per report and objects per section, kMaxSubreports subreports,
// kMaxItemVisits items that an audit would visit and kMaxScannedTextBytes
// of text it would scan (item_visits.h). Every failure is an
// engine::Error of its kind that names the file (and the subdocument).
//
// Texts are UTF-8 in the file and stay so in the model, as the file holds
// them (line ends included); the run log converts them when it writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/model/item_visits.h"
#include "engine/model/report_model.h"
#include "engine/rpt/compound_file.h"

namespace oskaran::rpt {

inline constexpr std::size_t kMaxSubreports = 1024;
using model::kMaxItemVisits;  // item_visits.h

// The main report, with its subreports, of the report file at path, as
// system opens it.
// whereUsed: where each report uses its database is read too
// (where_used_reader.h); the audit alone does not need it.
std::shared_ptr<const model::Report> LoadReportFile(platform::System& system, const std::string& path,
                                                    bool whereUsed = false);
// The same from the file at path already opened, or null when it is no
// compound file (IsCompoundFile).
std::shared_ptr<const model::Report> LoadReportSourceIfCompound(platform::ByteSource& file, const std::string& path,
                                                                bool whereUsed = false);

// The same from a file's bytes in memory; name is for messages only.
std::shared_ptr<const model::Report> LoadReportBytes(std::span<const std::uint8_t> bytes, const std::string& name,
                                                     bool whereUsed = false);

// The model of decoded streams. Throws engine::Error.
model::Report BuildReport(const ReportFileStreams& streams, bool whereUsed = false);

}  // namespace oskaran::rpt
