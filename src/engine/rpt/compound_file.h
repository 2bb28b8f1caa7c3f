// Reads a report file (a compound file) into its decoded streams: the main
// report's Contents and QESession, and those of each "Subdocument N"
// storage (one subreport each). Each stream comes back decoded: its header
// checked, decrypted and inflated (stream_decoder.h); the records in it are
// parsed by records.h.
//
// The compound file is read by the library of the build (compound_storage.h:
// libgsf on POSIX, the system's structured storage on Windows). libgsf
// refuses to open a stream whose sector chain (FAT or mini FAT) loops or
// holds fewer sectors than the stream's stated size, cuts a directory
// sector chain where it turns back, and reaches no entry twice through a
// directory tree that cycles (all checked by this reader's tests; the wine
// suite checks the same damaged files on Windows); what it cannot reach
// reads as a damaged or missing stream. On top of that this reader refuses:
// - a file over kMaxFileBytes (saved data can make a report file large;
//   past kWholeFileBytes only the directory, the FAT and the streams read
//   are loaded; a smaller file is read whole, in one call), or one
//   whose first 8 bytes are not the compound file signature;
// - a stored (still encrypted) stream over kMaxRawStreamBytes, or one whose
//   stated size cannot be read in full;
// - more than kMaxDirectoryEntries entries in the root storage or in a
//   subdocument storage, more than kMaxSubdocuments subdocuments;
// - decoded streams over kMaxDecodedFileBytes in all, for one file;
// - a main report or a subdocument without its Contents or QESession, or,
//   for versions 7 and 8, its Contents or Database (TLV);
// - a Contents of a layout or version not read (stream_decoder.h).
// A file may end inside its last sector: most files of versions 7 and 8
// do, the designer wrote them so. Its bytes reach the library padded with
// zeros to a whole sector, so that both libraries read that sector alike
// (libgsf reads such files whole; the padding is for the system's
// structured storage and for the larger files read where asked); in such
// a file a stream that does not decode may hold the padding, and is cut
// (kTruncated), as is anything the library cannot follow.
// Entries the audit does not need (summary information, saved data,
// embeddings, caches) are not read. Every failure is an engine::Error that
// names the file and what was wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/byte_source.h"
#include "platform/system.h"

namespace oskaran::rpt {

inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 30;         // 1 GiB
inline constexpr std::uint64_t kWholeFileBytes = std::uint64_t{16} << 20;       // 16 MiB
inline constexpr std::uint64_t kMaxRawStreamBytes = std::uint64_t{16} << 20;   // 16 MiB
inline constexpr std::size_t kMaxDecodedFileBytes = std::size_t{128} << 20;    // 128 MiB
inline constexpr std::size_t kMaxDirectoryEntries = 4096;
inline constexpr std::size_t kMaxSubdocuments = 1024;

// The decoded streams of one report definition. One of versions 7 and 8
// (plain) has its Contents as stored and no QESession: its tables are in
// databaseTlv (database_tlv.h).
struct ReportStreams {
  std::vector<std::uint8_t> contents;
  std::vector<std::uint8_t> qeSession;
  bool plain = false;
  std::vector<std::uint8_t> databaseTlv;
  // The Java library's variant: both streams decoded as usual, their
  // records unmasked.
  bool unmasked = false;
};

struct ReportFileStreams {
  ReportStreams main;
  std::map<std::uint32_t, ReportStreams> subdocuments;  // by N of "Subdocument N"
  std::uint64_t fileBytesHeld = 0;  // the file's, when it was read whole into memory
  // The code page of the summary information's property set, 0 when it
  // states none: what the 8-bit texts of a plain definition are in.
  std::uint16_t codePage = 0;
};

// True when the file at path, as system opens it, begins with D0 CF 11 E0
// A1 B1 1A E1. Never throws; a file that cannot be read is not a compound
// file.
bool IsCompoundFile(platform::System& system, const std::string& path);

// The file at path, as system opens it. Throws engine::Error on any
// failure.
ReportFileStreams ReadReportFile(platform::System& system, const std::string& path);
// The same from a file already opened, or nothing for a file that
// IsCompoundFile would say is none; name is used in error messages only.
std::optional<ReportFileStreams> ReadReportSourceIfCompound(platform::ByteSource& file, const std::string& name);

// The same from the file's bytes in memory (for the fuzzer and tests); name
// is used in error messages only.
ReportFileStreams ReadReportBytes(std::span<const std::uint8_t> bytes, const std::string& name);

}  // namespace oskaran::rpt
