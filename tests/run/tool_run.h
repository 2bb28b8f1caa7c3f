// Runs the built oskaran program on a directory, as a user would, and
// hands back its exit status, its console output and its run log.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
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

// Where a started run's standard output and standard error go: a file
// each, or for standard output a descriptor (the write end of a pipe,
// opened close-on-exec); standard error stays the test's without a path.
// Either may be closed instead. shell: commands the shell runs just before
// the program takes its place ("ulimit -v 409600").
struct ToolOutput {
  std::string consolePath;
  std::string errorsPath;
  int consoleFd = -1;
  bool closeOutput = false;
  bool closeErrors = false;
  std::string shell = {};
};

// Starts oskaran with these arguments and output, the signals that stop
// a run at their defaults and none blocked, as an interactive shell
// leaves them; gives its process id, or -1.
inline pid_t StartTool(const std::vector<std::string>& arguments, const ToolOutput& output) {
  const std::string tool = OSKARAN_BINARY;
  const std::string shell = "/bin/sh", script = output.shell + "\nexec \"$0\" \"$@\"";
  const std::string& program = output.shell.empty() ? tool : shell;
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  if (!output.shell.empty()) {
    argv.push_back(const_cast<char*>("-c"));
    argv.push_back(const_cast<char*>(script.c_str()));
    argv.push_back(const_cast<char*>(tool.c_str()));
  }
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output.closeOutput)
    posix_spawn_file_actions_addclose(&actions, 1);
  else if (output.consoleFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, output.consoleFd, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, output.consolePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (output.closeErrors)
    posix_spawn_file_actions_addclose(&actions, 2);
  else if (!output.errorsPath.empty())
    posix_spawn_file_actions_addopen(&actions, 2, output.errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t stopping;
  sigemptyset(&stopping);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&stopping, signal);
  posix_spawnattr_setsigdefault(&attributes, &stopping);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << program;
    return -1;
  }
  return pid;
}

// Starts oskaran with these arguments, its console output going to
// consolePath.
inline pid_t StartTool(const std::vector<std::string>& arguments, const std::string& consolePath) {
  return StartTool(arguments, ToolOutput{consolePath, {}, -1});
}

// The exit status of a started run, or -1 when it did not exit.
inline int WaitTool(pid_t pid) {
  int wstatus = 0;
  if (pid < 0 || waitpid(pid, &wstatus, 0) != pid) return -1;
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

// Runs "oskaran /DIR:directory /OUT:<workDir>/out.log", its console output
// going to <workDir>/console.txt.
inline ToolRun RunTool(const std::filesystem::path& directory, const std::filesystem::path& workDir) {
  const std::string consolePath = (workDir / "console.txt").string();
  ToolRun run;
  run.status = WaitTool(
      StartTool({"/DIR:" + directory.string(), "/OUT:" + (workDir / "out.log").string()}, consolePath));
  run.console = ReadFile(consolePath);
  run.log = ReadFile(workDir / "out.log");
  return run;
}

// A dump with one unplaced field and objects field objects in each of
// four sections.
inline std::string DumpWithObjects(int objects) {
  std::string sections;
  for (int s = 0; s < 4; ++s) {
    sections += "<Section Name=\"S" + std::to_string(s) + "\"><ReportObjects>";
    for (int i = 0; i < objects; ++i)
      sections += "<FieldObject Name=\"F" + std::to_string(i) + std::string(60, 'x') + "\" DataSource=\"{Orders.Id}\"/>";
    sections += "</ReportObjects></Section>";
  }
  return "<Report><DataDefinition><RecordSelectionFormula>{Orders.Amount} &gt; 0</RecordSelectionFormula>"
         "</DataDefinition><ReportDefinition><Areas><Area Name=\"A\"><Sections>" +
         sections + "</Sections></Area></Areas></ReportDefinition></Report>";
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
