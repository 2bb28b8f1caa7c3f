// Reads the report definition dump that RptToXml writes for a report (for
// X.rpt, X.xml beside it, or X.rpt itself when it is a dump) into the
// report model that the model engine serves. Any input, however built, is
// read within the limits below or refused with engine::Error naming the
// file; nothing in a dump is executed, fetched or resolved. The rules of
// finding, checking and mapping a dump stand beside their code in
// dump_reader.cpp.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "engine/model/item_visits.h"
#include "engine/model/report_model.h"
#include "platform/system.h"

namespace oskaran::dump {

// Larger files are not read at all.
inline constexpr std::size_t kMaxDumpBytes = std::size_t{16} << 20;  // 16 MiB
// Memory that parsing one dump may take (real dumps take about twice their
// size), the nesting of its elements and their number (real dumps hold one
// per 100 to 300 bytes).
inline constexpr std::size_t kMaxParseBytes = std::size_t{64} << 20;  // 64 MiB
inline constexpr int kMaxDepth = 256;
inline constexpr std::size_t kMaxElements = 250000;
// Subreports in one dump; the reports, areas, sections and report objects
// that an audit of it goes through; and the texts that the audit scans or
// labels with (formulas, condition formulas, names, the field names of
// subreport links), as much as one dump may hold. Both of the last count a
// subreport, with its items and texts, once for every check of it, since the
// walk opens it for each subreport object naming it. No dump makes one audit
// last for hours; real reports stay far below these bounds.
inline constexpr std::size_t kMaxSubreports = 1024;
using model::kMaxItemVisits;  // item_visits.h
using model::kMaxScannedTextBytes;

// The main report, with its subreports, of the report at reportPath, its
// files opened through system. Throws engine::Error when there is no
// readable dump for it.
// whereUsed: where its reports use the database is read too
// (dump_where_used.h); the audit alone does not need it.
std::shared_ptr<const model::Report> LoadReportDump(platform::System& system, const std::string& reportPath,
                                                    bool whereUsed = false);
// The same with the file at reportPath opened already (or found not to
// open): it is not opened again.
std::shared_ptr<const model::Report> LoadReportDump(platform::System& system, const std::string& reportPath,
                                                    platform::OpenedFile file, bool whereUsed = false);

// The same for a report file already read and found to begin as a
// compound file does, and so not to be a dump itself: only the dump
// beside it is read, opened already as beside, and failures tell the same.
std::shared_ptr<const model::Report> LoadReportDumpBeside(const std::string& reportPath, platform::OpenedFile beside,
                                                          bool whereUsed = false);

// The main report of a dump held in memory, read by the same rules; name
// stands for it in failures.
std::shared_ptr<const model::Report> ParseReportDump(std::string text, const std::string& name,
                                                     bool whereUsed = false);

// The path of the dump that RptToXml writes beside reportPath.
std::string DumpPathBeside(const std::string& reportPath);

}  // namespace oskaran::dump
