#include "platform/host/board/file_text.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qv::host {

int ReadFileText(int fd, std::size_t expected, std::size_t limit, std::string& text) {
  text.clear();
  // Straight into the text, no buffer in between: one byte more than expected, so that the
  // first read already sees the end; a file that grew meanwhile takes further, larger reads.
  std::size_t room = std::min(expected, limit) + 1;
  while (text.size() <= limit) {
    const std::size_t had = text.size();
    room = std::min(room, limit + 1 - had);
    text.resize(had + room);
    const ssize_t n = read(fd, text.data() + had, room);
    const int error = n < 0 ? errno : 0;
    text.resize(had + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (error == EINTR) continue;
    if (error != 0) return error;
    if (n == 0) break;
    room = std::max(text.size(), std::size_t{4096});
  }
  return 0;
}

}  // namespace qv::host
