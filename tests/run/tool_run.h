// Runs the built oskaran program on a directory, as a user would, and
// hands back its exit status, its console output and its run log.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_fixture.h"

extern char** environ;

namespace oskaran::testing {

struct ToolRun {
  int status = -1;
  std::string console;
  std::string log;
};

// Runs "oskaran /DIR:directory /OUT:<workDir>/out.log", its console output
// going to <workDir>/console.txt.
inline ToolRun RunTool(const std::filesystem::path& directory, const std::filesystem::path& workDir) {
  const std::string program = OSKARAN_BINARY;
  const std::string dirArg = "/DIR:" + directory.string();
  const std::string outArg = "/OUT:" + (workDir / "out.log").string();
  const std::string consolePath = (workDir / "console.txt").string();
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(dirArg.c_str()),
                             const_cast<char*>(outArg.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, consolePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ToolRun run;
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << program;
    return run;
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  run.console = ReadFile(consolePath);
  run.log = ReadFile(workDir / "out.log");
  return run;
}

// The run log with its command, date and time lines (2 to 4) replaced by
// the placeholders of the expected logs, after checking their shape.
inline std::string MaskHeader(const std::string& log) {
  const std::size_t begin = log.find('\n') + 1;
  const std::size_t end = log.find('\n', begin);
  if (begin == 0 || end == std::string::npos) {
    ADD_FAILURE() << "no command line in the run log:\n" << log;
    return log;
  }
  EXPECT_TRUE(log.compare(begin, 22, "Commande            : ") == 0) << log.substr(begin, end - begin);
  return MaskDateAndTime(log.substr(0, begin) + "Commande            : <command line>" + log.substr(end));
}

}  // namespace oskaran::testing
