// rpt_records: prints the record tree of every stream of a report file, for
// developers probing the format. Not part of the tool.
//   rpt_records [--full] [--save DIR] FILE...
// Each record: its type, flags, where it sits among its parent's fields
// (after=N when N field bytes precede it), schema, body length, its body in hex
// (the first 64 bytes unless --full) and the strings the body seems to hold.
// --save DIR also writes each decoded stream to DIR (name.N.Contents, ...).
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "engine/rpt/compound_file.h"
#include "engine/rpt/records.h"
#include "util/bytes.h"

namespace {

using oskaran::rpt::Record;

bool full = false;
std::string saveDir;

void Save(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  if (saveDir.empty()) return;
  std::FILE* out = std::fopen((saveDir + "/" + name).c_str(), "wb");
  if (!out) return;
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
}

// Counted strings (u32 big-endian count including a NUL) that look like text.
std::string GuessStrings(const std::vector<std::uint8_t>& body) {
  std::string out;
  const oskaran::util::BigEndianCursor bytes(body);
  for (std::size_t at = 0; at + 4 < body.size(); ++at) {
    const std::uint32_t count = bytes.At<std::uint32_t>(at);
    if (count < 2 || count > body.size() - at - 4 || body[at + 4 + count - 1] != 0) continue;
    bool text = true;
    for (std::uint32_t i = 0; i + 1 < count && text; ++i) {
      std::uint8_t c = body[at + 4 + i];
      text = c >= 0x20 || c == '\n' || c == '\r' || c == '\t';
    }
    if (!text) continue;
    out += " \"";
    out.append(reinterpret_cast<const char*>(&body[at + 4]), count - 1);
    out += "\"@" + std::to_string(at);
    at += 3 + count;
  }
  return out;
}

void Print(const Record& r, int depth) {
  std::printf("%*s%04X f=%02X", depth * 2, "", r.type, r.flags);
  if (depth > 0 && r.bodyOffset > 0) std::printf(" after=%zu", r.bodyOffset);
  if (r.hasSchema) std::printf(" s=%04X", r.schema);
  std::printf(" len=%zu", r.body.size());
  if (!r.body.empty()) {
    std::printf(" :");
    std::size_t shown = full ? r.body.size() : std::min<std::size_t>(r.body.size(), 64);
    for (std::size_t i = 0; i < shown; ++i) std::printf(" %02X", r.body[i]);
    if (shown < r.body.size()) std::printf(" ...");
    std::string strings = GuessStrings(r.body);
    if (!strings.empty()) std::printf(" |%s", strings.c_str());
  }
  std::printf("\n");
  for (const Record& child : r.children) Print(child, depth + 1);
}

void PrintStreams(const std::string& base, const char* title, const oskaran::rpt::ReportStreams& streams) {
  using oskaran::rpt::StreamKind;
  Save(base + "." + title + ".Contents", streams.contents);
  Save(base + "." + title + ".QESession", streams.qeSession);
  std::printf("== %s Contents (%zu bytes)\n", title, streams.contents.size());
  const StreamKind contents = streams.plain      ? StreamKind::PlainContents
                              : streams.unmasked ? StreamKind::UnmaskedContents
                                                 : StreamKind::Contents;
  for (const Record& r : oskaran::rpt::ParseRecords(streams.contents, contents)) Print(r, 0);
  if (streams.plain) {
    Save(base + "." + title + ".DatabaseTlv", streams.databaseTlv);
    return;
  }
  std::printf("== %s QESession (%zu bytes)\n", title, streams.qeSession.size());
  for (const Record& r : oskaran::rpt::ParseRecords(
           streams.qeSession, streams.unmasked ? StreamKind::UnmaskedQESession : StreamKind::QESession))
    Print(r, 0);
}

}  // namespace

int main(int argc, char** argv) {
  oskaran::platform::System system;
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--full") == 0) {
      full = true;
      continue;
    }
    if (std::strcmp(argv[i], "--save") == 0 && i + 1 < argc) {
      saveDir = argv[++i];
      continue;
    }
    try {
      auto file = oskaran::rpt::ReadReportFile(system, argv[i]);
      std::printf("### %s\n", argv[i]);
      std::string base = argv[i];
      base = base.substr(base.find_last_of('/') + 1);
      PrintStreams(base, "main", file.main);
      for (const auto& [number, streams] : file.subdocuments)
        PrintStreams(base, ("Subdocument " + std::to_string(number)).c_str(), streams);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "rpt_records: %s\n", e.what());
      status = 1;
    }
  }
  return status;
}
