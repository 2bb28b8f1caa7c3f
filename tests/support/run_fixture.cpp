/*
 * Drives a whole run of the tool inside the test process. The current directory is moved to a
 * temporary one, so relative names such as reports and out.log land there, and the run's output
 * comes back as strings. Run must come between SetUp and TearDown, since it relies on that
 * process-wide directory. The free functions cut and mask log text so that it can be compared with
 * expected text.
 */
#include "run_fixture.h"

#include <gmock/gmock.h>

#include <fstream>
#include <iostream>
#include <regex>

#include "run/run_driver.h"

namespace oskaran::testing {

std::string MaskDateAndTime(const std::string& log) {
  std::istringstream in(log);
  std::string out, line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (number == 3) {
      EXPECT_TRUE(std::regex_match(line, std::regex("Date {16}: \\d\\d/\\d\\d/\\d{4}"))) << line;
      line = "Date                : <DD/MM/YYYY>";
    } else if (number == 4) {
      EXPECT_TRUE(std::regex_match(line, std::regex("Heure {15}: \\d\\d:\\d\\d:\\d\\d"))) << line;
      line = "Heure               : <HH:MM:SS>";
    }
    out += line;
    // getline meets the end of the input on a last line without a newline, so none is added there;
    // a newline that was present is kept.
    if (!in.eof()) out += '\n';
  }
  return out;
}

std::string Golden(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(OSKARAN_TEST_DATA_DIR) / "golden" / name;
  EXPECT_TRUE(std::filesystem::exists(path)) << path;
  return ReadFile(path);
}

std::string BodyOf(const std::string& log) {
  const std::string title = "Liste des \xE9tats trait\xE9s :\n\n";
  const std::size_t start = log.find(title);
  if (start == std::string::npos) return "(no list title)";
  // The search starts at the title, whose last newline can itself open the ruler: the length below
  // is then 0 and the body empty. Otherwise the + 1 keeps the newline that ends the last line.
  const std::size_t end = log.find("\n" + std::string(120, '-'), start);
  return log.substr(start + title.size(), end - start - title.size() + 1);
}

std::string TotalsOf(const std::string& log) {
  auto after = [&](const std::string& label) {
    const std::size_t at = log.find(label);
    if (at == std::string::npos) return std::string("?");
    const std::size_t from = at + label.size();
    return log.substr(from, log.find_first_not_of("0123456789", from) - from);
  };
  // The literal is split after \xE9 because the following e would be read as another hex digit.
  return after("Erreur de traitement = ") + " " + after("Zones non plac\xE9" "es    = ") + " " +
         after("Etats non valides    = ") + "/" + after(" sur un total de ");
}

void RunFixture::SetUp() {
  previous_ = std::filesystem::current_path();
  directory_.emplace();
  std::filesystem::current_path(directory_->path());
  std::filesystem::create_directory("reports");
}

void RunFixture::TearDown() {
  // Leaves the temporary directory before reset() deletes it.
  std::filesystem::current_path(previous_);
  directory_.reset();
  EXPECT_EQ(engine.LiveObjects(), 0) << "engine objects were not released";
  EXPECT_THAT(engine.Violations(), ::testing::IsEmpty());
  EXPECT_EQ(engine.ThreadStarts(), 0) << "the thread was not given back";
}

void RunFixture::AddFiles(std::initializer_list<const char*> names) {
  for (const char* name : names) std::ofstream(std::filesystem::path("reports") / name).put('\0');
}

RunResult RunFixture::Run(std::vector<std::string> arguments, engine::Provider* engines, platform::System* on) {
  arguments.insert(arguments.begin(), "Oskaran");
  std::vector<const char*> argv;
  // argv points into the strings of arguments, which must not change from here on. The closing
  // null is not in the count passed.
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  argv.push_back(nullptr);

  std::ostringstream console, errors;
  RunResult result;
  result.status = run::RunOskaran(static_cast<int>(arguments.size()), argv.data(), on ? *on : system,
                                  engines ? *engines : engine, console, errors);
  result.console = console.str();
  result.errors = errors.str();
  result.logExists = std::filesystem::exists("out.log");
  if (result.logExists) result.log = MaskDateAndTime(ReadFile("out.log"));
  return result;
}

}  // namespace oskaran::testing
