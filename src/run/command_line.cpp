#include "run/command_line.h"

#include <cstring>

namespace oskaran::run {

namespace {

bool StartsWithKeyword(const std::string& argument, const char* keyword) {
  if (argument.size() < 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    char c = argument[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != keyword[i]) return false;
  }
  return true;
}

bool TakeValue(const std::string& argument, std::string& value) {
  const std::size_t colon = argument.find(':');
  if (colon == std::string::npos) return false;
  value = argument.substr(colon + 1, kMaxValueLength);
  return true;
}

}  // namespace

std::optional<CommandLine> ReadCommandLine(int argc, const char* const* argv) {
  if (argc <= 1) return std::nullopt;
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string argument(argv[i], strnlen(argv[i], kMaxArgumentLength));
    bool taken = false;
    if (StartsWithKeyword(argument, "/DIR"))
      taken = TakeValue(argument, line.directory);
    else if (StartsWithKeyword(argument, "/OUT"))
      taken = TakeValue(argument, line.logName);
    if (!taken) return std::nullopt;
  }
  return line;
}

}  // namespace oskaran::run
