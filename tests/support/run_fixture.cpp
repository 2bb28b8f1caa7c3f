#include "run_fixture.h"

#include <gmock/gmock.h>

#include <fstream>
#include <iostream>
#include <regex>

#include "platform/posix_controls.h"
#include "run/run_driver.h"
#include "run/run_state.h"

namespace oskaran::testing {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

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
    if (!in.eof()) out += '\n';
  }
  return out;
}

std::string Golden(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(OSKARAN_TEST_DATA_DIR) / "golden" / name;
  EXPECT_TRUE(std::filesystem::exists(path)) << path;
  return ReadFile(path);
}

void RunFixture::SetUp() {
  platform::posix::ResetControls();
  platform::posix::SetSleepHook([this](std::uint32_t ms) { waits.push_back(ms); });
  previous_ = std::filesystem::current_path();
  directory_.emplace();
  std::filesystem::current_path(directory_->path());
  std::filesystem::create_directory("reports");
  engine.Install();
}

void RunFixture::TearDown() {
  std::filesystem::current_path(previous_);
  directory_.reset();
  EXPECT_EQ(engine.LiveObjects(), 0) << "engine objects were not released";
  EXPECT_THAT(engine.Violations(), ::testing::IsEmpty());
  EXPECT_EQ(platform::posix::ComInitializeDepth(), 0) << "COM left initialised";
  platform::posix::ResetControls();
}

void RunFixture::AddFiles(std::initializer_list<const char*> names) {
  for (const char* name : names) std::ofstream(std::filesystem::path("reports") / name).put('\0');
}

RunResult RunFixture::Run(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "Oskaran");
  std::vector<const char*> argv;
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  argv.push_back(nullptr);

  console_.str("");
  run::Console = &console_;
  RunResult result;
  result.status = run::RunOskaran(static_cast<int>(arguments.size()), argv.data());
  run::Console = &std::cout;
  result.console = console_.str();
  result.logExists = std::filesystem::exists("out.log");
  if (result.logExists) result.log = MaskDateAndTime(ReadFile("out.log"));
  return result;
}

}  // namespace oskaran::testing
