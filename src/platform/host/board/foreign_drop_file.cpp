/*
 * Opens the file once and makes each check on that descriptor, so what is checked is also what is
 * read.
 */
#include "platform/host/board/foreign_drop_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/board/file_text.h"

namespace qv::host {

bool ReadForeignDropFile(const std::string& path, std::string& text, std::string& error) {
  // Non-blocking, so a pipe or device in its place cannot hold the door up.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = path + ": cannot be read: " + std::strerror(errno);
    return false;
  }
  struct stat st;
  // The type is settled before any read, so a pipe or device is closed unread.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    error = path + ": not a drop file: not a regular file";
    return false;
  }
  const int readError = ReadFileText(fd, static_cast<std::size_t>(st.st_size), kForeignDropFileMax, text);
  close(fd);
  if (readError != 0) {
    error = path + ": cannot be read: " + std::strerror(readError);
    return false;
  }
  // The read may run one byte past the limit, which tells the two cases apart: 65536 bytes pass,
  // 65537 are refused.
  if (text.size() > kForeignDropFileMax) {
    error = path + ": not a drop file: larger than " + std::to_string(kForeignDropFileMax / 1024) + " KiB";
    return false;
  }
  return true;
}

}  // namespace qv::host
