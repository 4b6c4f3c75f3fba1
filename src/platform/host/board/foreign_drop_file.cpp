#include "platform/host/board/foreign_drop_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/board/file_text.h"

namespace qv::host {
namespace {

// What a path that is not a regular file names, as the sysop is told it.
std::string WhatItIs(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a directory; name the drop file in it (DOOR32.SYS, DOOR.SYS, DORINFOx.DEF)";
  if (S_ISFIFO(mode)) return "it is a FIFO (a named pipe)";
  if (S_ISCHR(mode)) return "it is a character device";
  if (S_ISBLK(mode)) return "it is a block device";
  if (S_ISSOCK(mode)) return "it is a socket";
  return "it is not a regular file";
}

}  // namespace

bool ReadForeignDropFile(const std::string& path, std::string& text, std::string& error) {
  // What is there first, so that a device named by mistake is never opened.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    error = path + ": cannot be read: " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = path + ": not a drop file: " + WhatItIs(st.st_mode);
    return false;
  }
  // Non-blocking, so that a pipe or device put in its place meanwhile cannot hold the door up.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = path + ": cannot be read: " + std::strerror(errno);
    return false;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    error = path + ": not a drop file: " + WhatItIs(st.st_mode);
    return false;
  }
  const int readError = ReadFileText(fd, static_cast<std::size_t>(st.st_size), kForeignDropFileMax, text);
  close(fd);
  if (readError != 0) {
    error = path + ": cannot be read: " + std::strerror(readError);
    return false;
  }
  if (text.size() > kForeignDropFileMax) {
    error = path + ": not a drop file: larger than " + std::to_string(kForeignDropFileMax / 1024) + " KiB";
    return false;
  }
  return true;
}

}  // namespace qv::host
