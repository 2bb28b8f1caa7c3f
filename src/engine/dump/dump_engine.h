// The report engine of the POSIX build: the model engine over the report
// file itself (rpt/rpt_reader.h) or its definition dump (dump_reader.h),
// registered as the automation class that the runtime start creates.
//
// OpenReport(path) reads, in this order:
// 1. a compound file at path: natively; when that fails, the dump beside
//    it if there is one (the failure of the native reading is then not
//    reported), otherwise the open fails with the native reader's error;
// 2. a dump at path, as a dump;
// 3. anything else: the dump beside it, or the open fails.
// The reports that follow in the folder are read ahead on worker threads
// (read_ahead.h); what each open gives is the same.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/model/report_model.h"
#include "engine/object.h"

namespace oskaran::dump {

// A new application object whose OpenReport reads as above.
engine::Handle CreateDumpApplication();

// What opening the report at reportPath may read: the file, and the dump
// beside it.
std::vector<std::string> FilesReadFor(const std::string& reportPath);

// Makes CreateDispatch("CrystalRuntime.Application") create one, tells the
// run which files its reports are read from, and has the process keep the
// memory a report gives back for the next one.
void RegisterDumpEngine();

// The report model of the file at path, read as above.
std::shared_ptr<const model::Report> LoadReport(const std::string& path);

// Test seam: with native reading off, compound files are passed over and
// only dumps are read (as before the native reader). On by default.
void SetNativeReading(bool on);

// Test seam: the threads that read ahead for applications created from now
// on; none reads every report on the calling thread. By default one fewer
// than the cores, at most four.
void SetReadAheadWorkers(unsigned workers);

}  // namespace oskaran::dump
