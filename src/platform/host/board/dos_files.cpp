/*
 * Carries out DOS file calls with Linux system calls and turns errno values into DOS error codes.
 * Create and Open first look for a match among the files served from memory, and otherwise resolve
 * the name to a path and open it under the sharing locks. Both routes fill a slot of handles_,
 * which Read, Write, Seek and Close then look up by handle number. The first write through a
 * handle that has a rewritePath moves its traffic to a FileRewrite, and Close settles that rewrite
 * before it lets the locks go. Files from memory must be registered before handles to them are
 * open, because those handles point into served_.
 */
#include "platform/host/board/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/host/messages.h"

extern char** environ;

namespace qv::host {
namespace {

// Open modes (the AL byte of function 3Dh).
constexpr uint8_t kAccessRead = 0;
constexpr uint8_t kAccessWrite = 1;
constexpr uint8_t kAccessReadWrite = 2;
constexpr uint8_t kShareCompat = 0;
constexpr uint8_t kShareDenyAll = 1;
constexpr uint8_t kShareDenyWrite = 2;
constexpr uint8_t kShareDenyRead = 3;
constexpr uint8_t kShareDenyNone = 4;
constexpr uint16_t kDosSeekError = 25;

// The sharing locks: shared locks on single bytes far past any real data of the file.
constexpr off_t kLockBase = 0x7FFFFFFF00;
// An open marks what it does at offsets 0 and 1 and what it refuses to others at 2 and 3. A
// newcomer compares its own use with the others' refusals, and its own refusals with the others'
// use.
constexpr off_t kLockOpenRead = 0;
constexpr off_t kLockOpenWrite = 1;
constexpr off_t kLockDenyRead = 2;
constexpr off_t kLockDenyWrite = 3;
// Unlike the four bytes above, this one is locked exclusively, and only while an open compares and
// places its locks.
constexpr off_t kLockChecking = 4;

// An errno not named here, such as EACCES, EROFS or EIO, becomes access denied, so a failure is
// never answered as kDosOk.
uint16_t DosErrorOf(int error) {
  switch (error) {
    case ENOENT: return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kDosPathNotFound;
    case EMFILE:
    case ENFILE: return kDosTooManyOpenFiles;
    default: return kDosAccessDenied;
  }
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Upper(x) == Upper(y); });
}

// A slash is added only where one is needed: "/" and "etc" give "/etc", not "//etc". An empty dir
// gives the bare name.
std::string Join(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a directory counts as one; a path that cannot be examined
  // counts as none.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of dir that name means: name itself when it exists, else the first (by byte order,
// so the result does not depend on the directory's order) that equals it ignoring case.
std::optional<std::string> MatchEntry(const std::string& dir, std::string_view name) {
  struct stat st;
  std::string exact = Join(dir, name);
  // lstat does not follow links, so a link whose target is gone is still an existing entry. This
  // also finds an exact name in a directory that may be searched but not listed.
  if (lstat(exact.c_str(), &st) == 0) return std::string(name);
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (dirent* entry = readdir(d)) {
    std::string_view candidate(entry->d_name);
    // The text of entry may be overwritten by the next readdir, so the best candidate is copied.
    // For "door.sys" with both "Door.sys" and "DOOR.SYS" present, "DOOR.SYS" wins because 'O'
    // sorts before 'o'.
    if (SameIgnoringCase(candidate, name) && (!best || candidate < *best)) best = std::string(candidate);
  }
  closedir(d);
  return best;
}

bool Lock(int fd, short type, off_t offset, int command) {
  // The braces zero the whole structure, which matters for l_pid: the F_OFD commands refuse a lock
  // whose l_pid is not 0. The byte locked is kLockBase + offset, for example 0x7FFFFFFF04 for
  // kLockChecking.
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kLockBase + offset;
  lock.l_len = 1;
  return fcntl(fd, command, &lock) == 0;
}

// Whether another open of the file holds its lock on offset.
bool HeldByOther(int fd, off_t offset) {
  struct flock probe {};
  // A write lock conflicts with shared locks too, so probing with one finds a holder of either
  // kind. Locks of fd's own open file description do not conflict and are not reported. A probe
  // that fails counts as not held.
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kLockBase + offset;
  probe.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &probe) != 0) return false;
  return probe.l_type != F_UNLCK;
}

// Checks the new open against the others and takes its own locks; false on a conflict.
bool TakeSharingLocks(int fd, bool writable, bool reads, bool writes, bool denyRead, bool denyWrite) {
  // Only one open checks at a time; a descriptor that cannot be written cannot take this
  // exclusive lock, and then checks without it.
  bool checking = writable && Lock(fd, F_WRLCK, kLockChecking, F_OFD_SETLKW);
  // Example: another open holds kLockDenyWrite. A new open for reading that denies nothing passes,
  // while one for reading and writing stops at the second test, even if it denies nothing itself.
  bool conflict = (reads && HeldByOther(fd, kLockDenyRead)) || (writes && HeldByOther(fd, kLockDenyWrite)) ||
                  (denyRead && HeldByOther(fd, kLockOpenRead)) || (denyWrite && HeldByOther(fd, kLockOpenWrite));
  // These locks are shared, so many opens can hold the same byte at once; the refusal comes from
  // the probes above, not from a failed lock. They last until the descriptor is closed.
  if (!conflict) {
    if (reads) Lock(fd, F_RDLCK, kLockOpenRead, F_OFD_SETLK);
    if (writes) Lock(fd, F_RDLCK, kLockOpenWrite, F_OFD_SETLK);
    if (denyRead) Lock(fd, F_RDLCK, kLockDenyRead, F_OFD_SETLK);
    if (denyWrite) Lock(fd, F_RDLCK, kLockDenyWrite, F_OFD_SETLK);
  }
  // Released only after the new locks are in place, so the next open to check sees them. Released
  // earlier, two opens that exclude each other could both pass.
  if (checking) Lock(fd, F_UNLCK, kLockChecking, F_OFD_SETLK);
  return !conflict;
}

}  // namespace

// The clock is kept by reference and must outlive this object.
LinuxDos::LinuxDos(HostClock& clock, const std::array<std::string, 26>& drives, std::vector<std::string> parameters)
    : clock_(clock),
      drives_(drives),
      parameters_(std::move(parameters)),
      report_([](const std::string& message) { Tell(message); }) {}

LinuxDos::~LinuxDos() {
  // Close, rather than a plain close of the descriptors, so that a rewrite still under way is
  // finished and its copy renamed or removed.
  for (std::size_t h = kFirstFileHandle; h < kDosHandles; ++h)
    if (handles_[h]) Close(static_cast<DosHandle>(h));
}

// Works in three steps: pick the root directory, split the rest into parts, then walk the parts
// and match each one on disk. With C: mapped to "/dos/c", the name "c:\node\door.sys" can become
// "/dos/c/Node/DOOR.SYS".
uint16_t LinuxDos::Resolve(std::string_view name, std::string& path) {
  path.clear();
  // Checked before name[0] is read below. The path stays empty here, which is how Create tells a
  // name that names nothing from a file that is merely missing.
  if (name.empty() || name.find('\0') != std::string_view::npos) return kDosFileNotFound;
  if (name.size() > kDosNameMax) return kDosPathNotFound;

  std::string root;
  bool onDrive = name.size() >= 2 && name[1] == ':';
  // There is no current directory per drive: "C:X" and "C:\X" both start at the drive's root.
  if (onDrive) {
    char letter = Upper(name[0]);
    if (letter < 'A' || letter > 'Z' || drives_[letter - 'A'].empty()) return kDosPathNotFound;
    root = drives_[letter - 'A'];
    name.remove_prefix(2);
  } else if (name[0] == '/' || name[0] == '\\') {
    root = "/";
  } else {
    root = ".";
  }

  std::vector<std::string_view> parts;
  // Empty parts and "." are dropped, so "a\\.\b/" gives "a" and "b". The last part ends at
  // name.size(), and start then passes the size and ends the loop.
  for (std::size_t start = 0; start <= name.size();) {
    std::size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }

  std::vector<std::string> resolved;
  // Rebuilt from the parts each time, so that ".." can simply remove the last one.
  auto current = [&] {
    std::string dir = root;
    for (const std::string& part : resolved) dir = Join(dir, part);
    return dir;
  };
  for (std::size_t i = 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    // Handled on the names alone, without following links. "a/../../b", where "a" exists, becomes
    // "../b" as a native path and "b" under the root on a drive.
    if (parts[i] == "..") {
      // On a drive ".." never climbs above its root; a native path keeps its "..".
      if (!resolved.empty() && resolved.back() != "..") {
        resolved.pop_back();
      } else if (!onDrive) {
        resolved.emplace_back("..");
      }
      continue;
    }
    std::string dir = current();
    if (!IsDirectory(dir)) return kDosPathNotFound;
    std::optional<std::string> entry = MatchEntry(dir, parts[i]);
    if (!entry) {
      // The missing part keeps the caller's spelling, so a file made from this path gets the name
      // as it was typed.
      resolved.emplace_back(parts[i]);
      path = current();
      // A directory that may not be searched hides whether its entries exist.
      if (access(dir.c_str(), X_OK) != 0) return kDosAccessDenied;
      return last ? kDosFileNotFound : kDosPathNotFound;
    }
    resolved.push_back(*entry);
  }
  path = current();
  return kDosOk;
}

// Call this before any served file is open: handles hold pointers to elements of served_, and
// adding one may move them all.
void LinuxDos::ServeNodeFile(std::string_view stem, std::vector<uint8_t> bytes) {
  served_.push_back(ServedFile{std::string(stem), std::move(bytes)});
}

const LinuxDos::ServedFile* LinuxDos::Served(std::string_view name) const {
  const std::size_t separator = name.find_last_of("\\/:");
  const std::string_view last = separator == std::string_view::npos ? name : name.substr(separator + 1);
  for (const ServedFile& file : served_) {
    // The last component must be longer than the stem, so at least one digit has to follow. With
    // stem "node", "C:\X\NODE12" matches, while "NODE" and "node12.txt" do not. The first
    // registered match wins.
    if (last.size() <= file.stem.size() || !SameIgnoringCase(last.substr(0, file.stem.size()), file.stem)) continue;
    if (last.find_first_not_of("0123456789", file.stem.size()) == std::string_view::npos) return &file;
  }
  return nullptr;
}

uint16_t LinuxDos::OpenServed(const ServedFile& file, DosHandle& handle) {
  std::size_t slot = kFirstFileHandle;
  while (slot < kDosHandles && handles_[slot]) ++slot;
  if (slot == kDosHandles) return kDosTooManyOpenFiles;
  // Reading and writing are both allowed whatever the caller asked for, and no sharing is checked.
  // Each handle has its own position, while the bytes are shared.
  handles_[slot] = std::make_unique<OpenFile>(OpenFile{-1, -1, true, true, &file, 0, {}, {}});
  handle = static_cast<DosHandle>(slot);
  return kDosOk;
}

LinuxDos::OpenFile* LinuxDos::Find(DosHandle handle) {
  // The range is tested before the table is indexed, since the handle comes from the caller. Slots
  // below kFirstFileHandle are never filled.
  if (handle < kFirstFileHandle || handle >= kDosHandles || !handles_[handle]) return nullptr;
  return handles_[handle].get();
}

// Order matters: a free slot is found before anything is opened, the file type is checked before
// any lock, and the content is cut only after the sharing check has passed.
uint16_t LinuxDos::OpenPath(const std::string& path, uint8_t access, uint8_t sharing, bool truncate,
                            DosHandle& handle) {
  std::size_t slot = kFirstFileHandle;
  while (slot < kDosHandles && handles_[slot]) ++slot;
  if (slot == kDosHandles) return kDosTooManyOpenFiles;

  bool reads = access != kAccessWrite;
  bool writes = access != kAccessRead;
  // O_NONBLOCK keeps the open from hanging on a pipe with no other end, and O_NOCTTY keeps a
  // terminal from becoming the controlling one. The type check below then turns such files away.
  int flags = (reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  // O_TRUNC is left out on purpose: it would empty the file before the sharing locks are
  // consulted.
  if (truncate) flags |= O_CREAT;
  int fd = open(path.c_str(), flags, 0666);
  if (fd < 0) {
    // Saved at once, because building and reporting the message may change errno.
    int error = errno;
    if (writes && (error == EACCES || error == EPERM || error == EROFS)) {
      std::string message = path + ": cannot be opened for writing: " + std::strerror(error);
      if (message != lastReported_) report_(message);
      lastReported_ = message;
    }
    return DosErrorOf(error);
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // Directories, devices and pipes are not files the door may open.
    close(fd);
    return kDosAccessDenied;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  // The sharing locks need a descriptor that can be read (shared locks) and, for the check,
  // written (the exclusive lock); a handle opened for one of them alone gets a second one.
  int lockFd = fd;
  if (!(reads && writes)) {
    lockFd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    // Without a read and write descriptor, a reading handle locks through fd itself, and a writing
    // one tries a second, read-only descriptor, since a shared lock needs read access.
    if (lockFd < 0) lockFd = reads ? fd : open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  }
  bool denyRead = sharing == kShareDenyAll || sharing == kShareDenyRead;
  bool denyWrite = sharing == kShareDenyAll || sharing == kShareDenyWrite;
  bool lockWritable = lockFd >= 0 && (fcntl(lockFd, F_GETFL) & O_ACCMODE) == O_RDWR;
  if (lockFd >= 0 && !TakeSharingLocks(lockFd, lockWritable, reads, writes, denyRead, denyWrite)) {
    if (lockFd != fd) close(lockFd);
    close(fd);
    return kDosSharingViolation;
  }
  // A file replaced by rename while this open waited for the check is not the file any more.
  struct stat now;
  // FinishRewrite renames a copy over the file, which gives the path a new inode. The locks just
  // taken sit on the old one and would keep nobody out of the new file.
  if (stat(path.c_str(), &now) == 0 && (now.st_ino != st.st_ino || now.st_dev != st.st_dev)) {
    if (lockFd >= 0 && lockFd != fd) close(lockFd);
    close(fd);
    return kDosSharingViolation;
  }
  if (truncate && ftruncate(fd, 0) != 0) {
    int error = errno;
    if (lockFd >= 0 && lockFd != fd) close(lockFd);
    close(fd);
    return DosErrorOf(error);
  }
  handles_[slot] = std::make_unique<OpenFile>(OpenFile{fd, lockFd, reads, writes, nullptr, 0, {}, {}});
  // Only an exclusive open of existing content is rewritten as a whole. Create has already emptied
  // the file, so no old content is left to protect.
  if (writes && !truncate && sharing == kShareDenyAll) handles_[slot]->rewritePath = path;
  handle = static_cast<DosHandle>(slot);
  return kDosOk;
}

uint16_t LinuxDos::Create(std::string_view name, uint8_t attribute, DosHandle& handle) {
  if (const ServedFile* served = Served(name)) return OpenServed(*served, handle);
  std::string path;
  uint16_t result = Resolve(name, path);
  // A missing last component is the file to make; a name that names nothing has no path.
  if (result != kDosOk && (result != kDosFileNotFound || path.empty())) return result;
  result = OpenPath(path, kAccessReadWrite, kShareCompat, true, handle);
  // Done after the open, so this handle can still write; the mode only affects later opens.
  if (result == kDosOk && (attribute & kAttrReadOnly)) fchmod(handles_[handle]->fd, 0444);
  return result;
}

// The low three bits are the access and bits 4 to 6 the sharing: 0x42 is read and write (2) with
// deny none (4). A set bit 3 is refused, and the top bit is ignored.
uint16_t LinuxDos::Open(std::string_view name, uint8_t openMode, DosHandle& handle) {
  uint8_t access = openMode & 0x07;
  uint8_t sharing = (openMode >> 4) & 0x07;
  if (access > kAccessReadWrite || sharing > kShareDenyNone || (openMode & 0x08)) return kDosBadAccessCode;
  // Looked up before Resolve, so a served name works even where its drive or directory does not
  // exist.
  if (const ServedFile* served = Served(name)) return OpenServed(*served, handle);
  std::string path;
  uint16_t result = Resolve(name, path);
  if (result != kDosOk) return result;
  return OpenPath(path, access, sharing, false, handle);
}

// The slot is freed even when an error is returned, so the handle must not be closed a second
// time.
uint16_t LinuxDos::Close(DosHandle handle) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return kDosBadHandle;
  if (file->served) {
    handles_[handle].reset();
    return kDosOk;
  }
  // Runs while the descriptors are still open: an in-place rewrite syncs fd, and the locks keep
  // other opens out until the copy has replaced the file.
  int error = file->rewrite ? FinishRewrite(*file->rewrite, file->fd, report_) : 0;
  if (file->lockFd >= 0 && file->lockFd != file->fd) close(file->lockFd);
  close(file->fd);
  handles_[handle].reset();
  return error == 0 ? uint16_t{kDosOk} : DosErrorOf(error);
}

uint16_t LinuxDos::Read(DosHandle handle, void* buffer, uint16_t count, uint16_t& done) {
  done = 0;
  OpenFile* file = Find(handle);
  if (file == nullptr) return kDosBadHandle;
  if (!file->canRead) return kDosAccessDenied;
  if (file->served) {
    const std::vector<uint8_t>& content = file->served->bytes;
    // Seek and Write can leave the position past the end, so it is clamped. With 100 bytes, a read
    // of 64 at position 90 gives 10, and at position 150 gives 0.
    const std::size_t from = std::min<std::size_t>(file->position, content.size());
    done = static_cast<uint16_t>(std::min<std::size_t>(count, content.size() - from));
    std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(from), done, static_cast<uint8_t*>(buffer));
    file->position += done;
    return kDosOk;
  }
  auto* bytes = static_cast<uint8_t*>(buffer);
  // Goes on after a short read, so that fewer bytes than asked for without an error means the end
  // of the file. Once a rewrite has begun, ioFd is its copy if there is one, and the handle reads
  // back what it wrote.
  while (done < count) {
    ssize_t n = read(file->ioFd(), bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return DosErrorOf(errno);
    if (n == 0) break;
    done = static_cast<uint16_t>(done + n);
  }
  return kDosOk;
}

uint16_t LinuxDos::Write(DosHandle handle, const void* buffer, uint16_t count, uint16_t& done) {
  done = 0;
  OpenFile* file = Find(handle);
  if (file == nullptr) return kDosBadHandle;
  if (!file->canWrite) return kDosAccessDenied;
  if (file->served) {
    // Taken and forgotten: the host's own file is not this one.
    file->position += count;
    done = count;
    return kDosOk;
  }
  // Begun at the first write, so a file that is opened but never written is not copied. The copy
  // takes over fd's position, and the write lands where the caller expects.
  if (!file->rewritePath.empty() && !file->rewrite) file->rewrite = BeginRewrite(file->fd, file->rewritePath);
  if (count == 0) {
    // As in DOS, a write of nothing cuts the file at the current position.
    off_t here = lseek(file->ioFd(), 0, SEEK_CUR);
    // Must come before ftruncate, because it reads the bytes that are about to be cut off.
    if (here >= 0 && file->rewrite) NoteCut(*file->rewrite, file->fd, here);
    if (here < 0 || ftruncate(file->ioFd(), here) != 0) return DosErrorOf(errno);
    return kDosOk;
  }
  auto* bytes = static_cast<const uint8_t*>(buffer);
  if (file->rewrite) {
    size_t written = 0;
    int error = RewriteWrite(*file->rewrite, file->fd, bytes, count, written);
    done = static_cast<uint16_t>(written);
    // A full disk is answered as success with done below count. The rewrite remembers the failure,
    // so later writes and Close return an error.
    return error == 0 || error == ENOSPC ? uint16_t{kDosOk} : DosErrorOf(error);  // full: the bytes written
  }
  while (done < count) {
    ssize_t n = write(file->fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == ENOSPC) break;  // a full disk: DOS reports the bytes written
    if (n < 0) return DosErrorOf(errno);
    done = static_cast<uint16_t>(done + n);
  }
  return kDosOk;
}

uint16_t LinuxDos::Seek(DosHandle handle, uint8_t origin, int32_t offset, uint32_t& position) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return kDosBadHandle;
  // Must come before kWhence is indexed, which has three entries.
  if (origin > 2) return 1;  // invalid function
  if (file->served) {
    // Computed in 64 bits so that the sum cannot wrap. With 100 bytes, origin 2 and offset -30
    // give 70, while origin 0 and offset -1 give a seek error and leave the position alone.
    const int64_t base = origin == 0   ? 0
                         : origin == 1 ? int64_t{file->position}
                                       : static_cast<int64_t>(file->served->bytes.size());
    if (base + offset < 0 || base + offset > UINT32_MAX) return kDosSeekError;
    position = file->position = static_cast<uint32_t>(base + offset);
    return kDosOk;
  }
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  off_t at = lseek(file->ioFd(), offset, kWhence[origin]);
  if (at < 0 || at > UINT32_MAX) return kDosSeekError;
  position = static_cast<uint32_t>(at);
  return kDosOk;
}

uint16_t LinuxDos::GetAttributes(std::string_view name, uint8_t& attributes) {
  if (Served(name)) {
    attributes = kAttrArchive;
    return kDosOk;
  }
  std::string path;
  uint16_t result = Resolve(name, path);
  if (result != kDosOk) return result;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return DosErrorOf(errno);
  attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  // Asks whether this process may write, rather than reading the mode bits, so a file on a
  // read-only file system is marked read-only too.
  if (access(path.c_str(), W_OK) != 0) attributes |= kAttrReadOnly;
  return kDosOk;
}

std::vector<std::string> LinuxDos::Environment() {
  std::vector<std::string> entries;
  // The list ends with a null pointer, and environ itself may be null.
  for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
  return entries;
}

std::string LinuxDos::ProgramPath() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  // readlink adds no terminating zero, so the string is built from the returned length. A failure
  // gives an empty string.
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace qv::host
