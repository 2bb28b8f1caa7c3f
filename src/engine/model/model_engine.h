// Serves a report model through the automation operations, so that a
// report held in memory answers exactly as the runtime would:
//   application: OpenReport(path, method), CanClose (always true)
//   report, collections (1-based; Item outside 1..Count fails), areas,
//   sections, report objects, field definitions, links, formula fields,
//   group name fields, running totals.
// A report's Sections are the sections of all its areas in order.
// OpenSubreport and Links look the subreport up by name among the main
// report's subreports (the first of that name) and fail when none has it.
// Every object handed out holds a share of the document it views, so the
// subreports of an opened report share one parsed document.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/model/report_model.h"
#include "engine/object.h"

namespace oskaran::model {

// Gives the main report of the file at path; throws engine::Error when the
// file cannot be opened.
using ReportLoader = std::function<std::shared_ptr<const Report>(const std::string& path)>;

// A new application object (one reference, owned by the handle).
engine::Handle CreateApplication(ReportLoader loader);

}  // namespace oskaran::model
