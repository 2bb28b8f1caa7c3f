// The whole run on a directory of one report whose dump is the input, with
// /JSON and /SARIF: both documents parse as JSON (so every text in them is
// well-formed UTF-8 and escaped), and they agree. The SARIF results of
// unplaced fields are the JSON's unplaced fields, in order, each with the
// same key, source and label, and a message that reads as its parts; the
// first context of an unplaced key among a report's references is the
// unplaced field's own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "engine/files/file_engine.h"
#include "run/run_driver.h"
#include "run_log_check.h"
#include "scratch_dir.h"

namespace {

using Json = nlohmann::json;

Json Parsed(const std::string& path) {
  try {
    return Json::parse(oskaran::fuzz::ReadAll(path));
  } catch (const Json::exception&) {
    std::abort();
  }
}

void Require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  oskaran::fuzz::ScratchDirectory();
  {
    std::ofstream dump("reports/F.rpt", std::ios::binary | std::ios::trunc);
    dump.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const char* argv[] = {"Oskaran", "/DIR:reports", "/OUT:out.log", "/JSON:out.json", "/SARIF:out.sarif", nullptr};
  static std::ostringstream console;
  console.str("");
  const int status =
      oskaran::run::RunOskaran(5, argv, oskaran::fuzz::RunSystem(), oskaran::fuzz::RunEngine(), console, console);
  oskaran::fuzz::CheckRun(status, oskaran::fuzz::ReadAll("out.log"), "F.rpt");

  const Json json = Parsed("out.json");
  const Json sarif = Parsed("out.sarif");
  const Json& results = sarif.at("runs").at(0).at("results");
  std::size_t r = 0;
  for (const Json& file : json.at("files")) {
    for (const Json& report : file.at("reports")) {
      for (const Json& unplaced : report.at("unplaced")) {
        // The processing error of a failed file may come first.
        while (r < results.size() && results[r].at("ruleId") != "OSK001") ++r;
        Require(r < results.size());
        const Json& result = results[r++];
        const std::string key = unplaced.at("key");
        const Json& context = unplaced.at("context");
        const std::string label = context.at("label");
        const Json& logical = result.at("locations").at(0).at("logicalLocations");
        const std::string reportName = logical.at(0).at("name");
        Require(result.at("properties").at("key") == key);
        Require(result.at("properties").at("source") == context.at("source"));
        Require(logical.at(1).at("name") == label);
        Require(result.at("message").at("text") == "\"" + key + "\" is referenced in " + label +
                                                       " but not placed on " + reportName + " of " +
                                                       file.at("path").get<std::string>() + ".");
        bool found = false;
        for (const Json& referenced : report.at("referenced"))
          if (referenced.at("key") == key) {
            Require(referenced.at("contexts").at(0) == context);
            found = true;
          }
        Require(found);
      }
    }
  }
  while (r < results.size()) Require(results[r++].at("ruleId") != "OSK001");
  return 0;
}
