// Serves a report model through the automation operations, so that a
// report held in memory answers as the runtime would. Collections are
// 1-based and an Item outside 1..Count fails; a report's Sections are those
// of all its areas, in order; OpenSubreport and Links find the subreport by
// name among the main report's subreports (the first of that name) and fail
// when none has it; CanClose is always true. Every object handed out holds
// a share of the document it views, so the subreports of an opened report
// share one parsed document. A report's Sections, a section's
// ReportObjects and a field object's Field are made once and handed out
// again on every request.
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
