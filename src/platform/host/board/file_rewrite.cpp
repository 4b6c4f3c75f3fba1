#include "platform/host/board/file_rewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace qv::host {
namespace {

// Another open of the file, by any program: a write lease is granted only when there is none.
// Answers false when the lease cannot tell (not the owner, or a file system without leases).
bool HeldOpenElsewhere(int fd) {
  if (fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
    fcntl(fd, F_SETLEASE, F_UNLCK);
    return false;
  }
  return errno == EAGAIN || errno == EBUSY;
}

int WriteAll(int fd, const uint8_t* bytes, size_t count, off_t at, size_t& done) {
  done = 0;
  while (done < count) {
    ssize_t n = pwrite(fd, bytes + done, count - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    done += static_cast<size_t>(n);
  }
  return 0;
}

// A copy of the file open on fd, beside it in its directory, with its owner and mode; the
// reason in why when there can be none.
int MakeCopyBeside(int fd, const struct stat& st, const std::string& path, std::string& besidePath, std::string& why) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  besidePath = dir + "/." + name + ".quorvelin-" + std::to_string(getpid());
  unlink(besidePath.c_str());  // left by a killed door of the same process number: stale
  int copy = open(besidePath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (copy < 0) {
    why = std::string("no new file can be made beside it: ") + std::strerror(errno);
    return -1;
  }
  auto fail = [&](const std::string& reason) {
    why = reason;
    close(copy);
    unlink(besidePath.c_str());
    return -1;
  };
  struct stat made;
  if (fstat(copy, &made) != 0) return fail(std::string("the new file cannot be looked at: ") + std::strerror(errno));
  if ((made.st_uid != st.st_uid || made.st_gid != st.st_gid) && fchown(copy, st.st_uid, st.st_gid) != 0)
    return fail("a new file cannot have its owner and group");
  if (fchmod(copy, st.st_mode & 07777) != 0) return fail("a new file cannot have its permissions");
  uint8_t buffer[65536];
  for (off_t at = 0;;) {
    ssize_t n = pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::string("it cannot be read: ") + std::strerror(errno));
    if (n == 0) break;
    size_t done = 0;
    if (int error = WriteAll(copy, buffer, static_cast<size_t>(n), at, done); error != 0)
      return fail(std::string("no room for a copy beside it: ") + std::strerror(error));
    at += n;
  }
  off_t position = lseek(fd, 0, SEEK_CUR);
  if (position < 0 || lseek(copy, position, SEEK_SET) < 0) return fail("the position cannot be kept");
  return copy;
}

void SyncDirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// In place, after a failed write: the old bytes back, last write first, and the old size.
void PutTheOldBytesBack(FileRewrite& rewrite, int fd) {
  for (auto it = rewrite.undo.rbegin(); it != rewrite.undo.rend(); ++it) {
    size_t done = 0;
    WriteAll(fd, reinterpret_cast<const uint8_t*>(it->second.data()), it->second.size(), it->first, done);
  }
  if (ftruncate(fd, rewrite.oldSize) != 0) {
    // Nothing more can be done: the bytes are back, a tail the failed write added may stay.
  }
  rewrite.undo.clear();
}

}  // namespace

FileRewrite BeginRewrite(int fd, const std::string& path) {
  FileRewrite rewrite;
  char resolved[PATH_MAX];
  rewrite.path = realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    rewrite.inPlaceReason = std::string("it cannot be looked at: ") + std::strerror(errno);
  } else if (st.st_nlink > 1) {
    rewrite.inPlaceReason = "it has other names (hard links)";
  } else if (HeldOpenElsewhere(fd)) {
    rewrite.inPlaceReason = "another program holds it open";
  } else {
    rewrite.besideFd = MakeCopyBeside(fd, st, rewrite.path, rewrite.besidePath, rewrite.inPlaceReason);
  }
  if (rewrite.besideFd < 0) {
    rewrite.besidePath.clear();
    rewrite.oldSize = st.st_size;
  }
  return rewrite;
}

int RewriteWrite(FileRewrite& rewrite, int fd, const uint8_t* bytes, size_t count, size_t& done) {
  done = 0;
  if (!rewrite.failure.empty()) return EIO;  // a write already failed: the old file stays
  int target = RewriteFd(rewrite, fd);
  off_t at = lseek(target, 0, SEEK_CUR);
  if (at < 0) return errno;
  if (rewrite.besideFd < 0 && at < rewrite.oldSize) {
    // The old bytes under this write, so that a failure can put them back.
    std::string old(static_cast<size_t>(std::min<off_t>(rewrite.oldSize - at, static_cast<off_t>(count))), '\0');
    ssize_t n = pread(fd, old.data(), old.size(), at);
    if (n < 0) return errno;
    old.resize(static_cast<size_t>(n));
    rewrite.undo.emplace_back(at, std::move(old));
  }
  int error = WriteAll(target, bytes, count, at, done);
  lseek(target, at + static_cast<off_t>(done), SEEK_SET);
  if (error == 0) return 0;
  rewrite.failure = std::strerror(error);
  if (rewrite.besideFd < 0) PutTheOldBytesBack(rewrite, fd);
  return error;
}

void NoteCut(FileRewrite& rewrite, int fd, off_t at) {
  if (rewrite.besideFd >= 0 || at >= rewrite.oldSize) return;
  std::string old(static_cast<size_t>(rewrite.oldSize - at), '\0');
  ssize_t n = pread(fd, old.data(), old.size(), at);
  old.resize(n > 0 ? static_cast<size_t>(n) : 0);
  rewrite.undo.emplace_back(at, std::move(old));
}

int FinishRewrite(FileRewrite& rewrite, int fd, const RewriteReport& report) {
  const std::string& path = rewrite.path;
  if (rewrite.besideFd < 0) {
    if (!rewrite.failure.empty()) {
      report(path + ": not rewritten (" + rewrite.failure + "): the file is as it was");
      return EIO;
    }
    if (fsync(fd) != 0) {
      int error = errno;
      report(path + ": rewritten in place (" + rewrite.inPlaceReason + "), but not synced: " + std::strerror(error));
      return error;
    }
    report(path + ": rewritten in place: " + rewrite.inPlaceReason);
    return 0;
  }
  int error = 0;
  std::string why = rewrite.failure;
  if (why.empty() && fsync(rewrite.besideFd) != 0) why = std::strerror(error = errno);
  close(rewrite.besideFd);
  rewrite.besideFd = -1;
  if (why.empty() && rename(rewrite.besidePath.c_str(), path.c_str()) != 0) why = std::strerror(error = errno);
  if (!why.empty()) {
    unlink(rewrite.besidePath.c_str());
    report(path + ": not rewritten (" + why + "): the file is as it was");
    return error != 0 ? error : EIO;
  }
  SyncDirectoryOf(path);
  return 0;
}

}  // namespace qv::host
