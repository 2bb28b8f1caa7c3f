// The standard descriptors on POSIX: each one not open is opened on
// /dev/null, in order, so that open(2) hands back that very number.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/standard_streams.h"

namespace oskaran::platform {

namespace {

// Whether fd was closed (and is now /dev/null).
bool OpenIfClosed(int fd) {
  if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return false;
  const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
  if (opened >= 0 && opened != fd) {
    // A lower descriptor was closed meanwhile: not possible at start-up,
    // but never leave the number taken by something else.
    dup2(opened, fd);
    close(opened);
  }
  return true;
}

}  // namespace

ClosedStreams OpenClosedStandardStreams() {
  ClosedStreams closed;
  closed.input = OpenIfClosed(0);
  closed.output = OpenIfClosed(1);
  closed.error = OpenIfClosed(2);
  return closed;
}

}  // namespace oskaran::platform
