// The record layer of a decoded stream: a run of top-level records, each
// holding its child records and its own fields.
//
// A record's header: a flag byte (bits 7-6: width of the length field, 0
// none, 1, 2 or 4 bytes; bit 5: a schema word follows; bit 4: strings in
// the value are length-prefixed; bit 3: the value is masked; bit 2: an
// extended type follows; bits 1-0: bits 9-8 of the type), the type's low
// byte, the extended type (2 bytes, little-endian) when flagged, the schema
// (2 bytes, big-endian) when flagged, then the length, big-endian. A record
// without a length field has an empty value.
//
// Masks: a top-level header is read as stored and its value is XORed with
// the low byte of its type. A child's header is read under its parent's
// value mask, and its value under that mask XORed with the low byte of the
// child's type, and so on down.
//
// Children are told from own fields by their header. Most come first in
// their parent's value, but not all: record::kLateChild and kLateChildOther
// follow some of the own fields of 0x0066, the area brackets to
// record::kSectionBody and record::kObjectBody, record::kReportRoot holds a
// 0x0000 among its fields, and in QESession a table's columns follow the
// table's own fields. So at every offset of a value the bytes are taken for
// a child when they form a header, read under the mask, whose flag is
// record_flag::kFull or kEmpty (with or without kTypeBit8) with the
// stream's schema high byte (schema::kContentsHigh, kQESessionHigh), or in
// QESession kSchemaless (no schema word), and whose length fits what is
// left of the parent; every other byte is an own field.
// On the samples this splits every stream without a stray match; flags
// without a length or a schema (18, 19) are never taken for children, as
// two such bytes turn up inside plain fields.
//
// Versions 7 and 8 (StreamKind::PlainContents) and the unmasked variant
// (UnmaskedContents, UnmaskedQESession) are framed otherwise: any length
// width at every level, and children found by their own signatures, a
// child without a length only as the closer (type + 1) of the child just
// before it (records.cpp, ForEachScannedChild); the depth and count bounds
// are the same.
//
// Top-level records must have one of those headers too (the other length
// widths, types over 0x1FF and the extended type, which the flag byte can
// express, occur in no stream of the samples: only the plain header before
// Contents' cipher uses them) and must not
// overrun the stream: anything else is a stream this reader does not know,
// and an error. Records nest at most kMaxRecordDepth deep and a stream
// holds at most kMaxRecords records; past either, parsing throws
// engine::Error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "engine/rpt/rpt_format.h"
#include "engine/rpt/stream_decoder.h"

namespace oskaran::rpt {

inline constexpr int kMaxRecordDepth = 64;
inline constexpr std::size_t kMaxRecords = 200000;

struct RecordNode;

// A run of sibling records in a StreamRecords: each is followed by its
// subtree, so the next sibling sits `subtree` nodes further on.
class Siblings {
 public:
  class Iterator {
   public:
    explicit Iterator(const RecordNode* at) : at_(at) {}
    const RecordNode& operator*() const { return *at_; }
    const RecordNode* operator->() const { return at_; }
    Iterator& operator++();
    bool operator==(const Iterator&) const = default;

   private:
    const RecordNode* at_;
  };

  Siblings(const RecordNode* first, const RecordNode* last) : first_(first), last_(last) {}
  Iterator begin() const { return Iterator(first_); }
  Iterator end() const { return Iterator(last_); }
  bool empty() const { return first_ == last_; }
  const RecordNode& front() const { return *first_; }

 private:
  const RecordNode* first_;
  const RecordNode* last_;
};

// One record of a StreamRecords; its body points into the bodies that the
// StreamRecords owns.
struct RecordNode {
  std::uint16_t type = 0;
  std::uint8_t flags = 0;
  bool hasSchema = false;
  std::uint16_t schema = 0;
  // Where this record sat among its parent's own fields: the offset in the
  // parent's body of the first field byte after it (0 for a leading child).
  std::uint32_t bodyOffset = 0;
  // This record and its descendants: how many nodes they take.
  std::uint32_t subtree = 1;
  std::span<const std::uint8_t> body;  // own fields, in stored order, unmasked

  Siblings children() const { return {this + 1, this + subtree}; }
};

inline Siblings::Iterator& Siblings::Iterator::operator++() {
  at_ += at_->subtree;
  return *this;
}

// The records of one decoded stream, flat: every record in pre-order, the
// own fields of all of them in one buffer. Built in one pass over the
// stream, with a handful of allocations whatever the number of records.
class StreamRecords {
 public:
  // Throws engine::Error.
  static StreamRecords Parse(std::span<const std::uint8_t> stream, StreamKind kind);
  // The same, keeping only the records of the given type, each with its
  // subtree, as top-level records in stream order (bodyOffset 0; one
  // inside another is kept with the outer one); every other record is
  // framed and checked as by Parse, refused alike, but not kept.
  static StreamRecords ParseKeeping(std::span<const std::uint8_t> stream, StreamKind kind, std::uint16_t type);

  Siblings TopLevel() const { return {nodes_.data(), nodes_.data() + nodes_.size()}; }
  // Every record, in pre-order.
  std::span<const RecordNode> All() const { return nodes_; }

 private:
  StreamRecords(std::vector<RecordNode> nodes, std::unique_ptr<std::uint8_t[]> bodies)
      : nodes_(std::move(nodes)), bodies_(std::move(bodies)) {}
  // Parse and ParseKeeping (keep -1: every record), with the parser of
  // the stream's layout.
  static StreamRecords ParseAs(std::span<const std::uint8_t> stream, StreamKind kind, int keep);

  std::vector<RecordNode> nodes_;
  std::unique_ptr<std::uint8_t[]> bodies_;
};

// A record as a tree of its own: what the test writer encodes, and what
// ParseRecords gives for tests and tools.
struct Record {
  std::uint16_t type = 0;
  std::uint8_t flags = 0;
  bool hasSchema = false;
  std::uint16_t schema = 0;
  std::vector<Record> children;
  std::vector<std::uint8_t> body;  // own fields, in stored order, unmasked
  // As RecordNode::bodyOffset.
  std::size_t bodyOffset = 0;
};

// The top-level records of a decoded stream, as trees: StreamRecords::Parse
// copied out. Throws engine::Error.
std::vector<Record> ParseRecords(std::span<const std::uint8_t> stream, StreamKind kind);

}  // namespace oskaran::rpt
