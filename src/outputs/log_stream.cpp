#include "outputs/log_stream.h"

namespace oskaran::outputs {

LogStream::LogStream() : std::ostream(nullptr) {
  buffer_.file = &file_;
  rdbuf(&buffer_);
}

bool LogStream::Acquire(const std::string& path) {
  close();
  buffer_.pending.clear();
  buffer_.accepted = 0;
  buffer_.lineOpen = false;
  buffer_.failed = false;
  mark_ = 0;
  std::ostream::clear();
  return file_.Acquire(path);
}

void LogStream::Empty() {
  if (!file_.Empty()) buffer_.failed = true;
}

void LogStream::WriteAside() {
  // A folder where no new file can be made (one writable file in a
  // read-only folder) keeps the file written in place, as the run log is.
  if (!file_.IsRegular() || !aside_.Create(file_.path())) {
    Empty();
    return;
  }
  buffer_.aside = &aside_;
}

void LogStream::Release() {
  buffer_.pending.clear();
  buffer_.aside = nullptr;
  aside_.Discard();
  file_.Release();
}

bool LogStream::open(const std::string& path) {
  if (!Acquire(path)) return false;
  Empty();
  return true;
}

void LogStream::close() {
  if (!file_.IsOpen()) return;
  flush();
  if (buffer_.aside) {
    buffer_.aside = nullptr;
    if (buffer_.failed) {
      aside_.Discard();
      file_.Release();
      return;
    }
    // Let go of the held file first: Windows moves nothing over a file
    // held open without delete sharing.
    file_.Close();
    if (!aside_.Replace()) buffer_.failed = true;
    return;
  }
  if (!file_.Close()) buffer_.failed = true;
}

LogStream::Buffer::int_type LogStream::Buffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  pending.push_back(traits_type::to_char_type(c));
  ++accepted;
  lineOpen = traits_type::to_char_type(c) != '\n';
  return c;
}

std::streamsize LogStream::Buffer::xsputn(const char* s, std::streamsize n) {
  if (n <= 0) return 0;
#ifndef _WIN32
  // A large text while nothing waits (an output's piece) goes to the file
  // as it is: kept first, it would cost a pass over memory for nothing.
  if (pending.empty() && !holding && static_cast<std::size_t>(n) >= kWriteThrough) {
    if (!failed && !Put(s, static_cast<std::size_t>(n))) failed = true;
    accepted += static_cast<std::size_t>(n);
    lineOpen = s[n - 1] != '\n';
    return n;
  }
#endif
  pending.append(s, static_cast<std::size_t>(n));
  accepted += static_cast<std::size_t>(n);
  lineOpen = s[n - 1] != '\n';
  return n;
}

int LogStream::Buffer::sync() {
  if (pending.empty() || holding) return failed ? -1 : 0;
#ifdef _WIN32
  std::string text;
  text.reserve(pending.size() + pending.size() / 16);
  for (char c : pending) {
    if (c == '\n') text.push_back('\r');
    text.push_back(c);
  }
#else
  const std::string& text = pending;
#endif
  if (!failed && !Put(text.data(), text.size())) failed = true;
  pending.clear();
  return failed ? -1 : 0;
}

}  // namespace oskaran::outputs
