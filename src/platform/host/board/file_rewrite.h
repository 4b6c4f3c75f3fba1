// Rewriting a file that belongs to someone else (the host's drop file): whatever happens part-way
// (a full disk, a file size limit, a signal, a kill at any instant), the file is afterwards
// either the old one or the new one, whole.
//
// The writes go to a copy beside the file, which replaces it by rename when the handle is closed;
// a failed write or sync leaves the file untouched. Where a replacement would change what others
// see (another program holds the file open, it has other names, the copy cannot have its owner,
// or the directory takes no new file), the file is rewritten in place instead: the old bytes are
// kept in memory first, and a write that fails puts them back.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qv::host {

// What became of a rewrite, for the log: said when the file was not simply replaced.
using RewriteReport = std::function<void(const std::string& message)>;

struct FileRewrite {
  std::string path;        // the file's own path, links resolved
  std::string besidePath;  // the copy beside it; empty when rewriting in place
  int besideFd = -1;
  std::string inPlaceReason;                        // why in place, when it is
  off_t oldSize = 0;                                // in place: the size before the first write
  std::vector<std::pair<off_t, std::string>> undo;  // in place: the old bytes under each write
  std::string failure;                              // a write failed: the old file is kept
};

// Begins the rewrite of the file open on fd (for reading and writing) at path.
FileRewrite BeginRewrite(int fd, const std::string& path);
// The descriptor reads, writes and seeks of the handle go to.
inline int RewriteFd(const FileRewrite& rewrite, int fd) { return rewrite.besideFd >= 0 ? rewrite.besideFd : fd; }
// Writes count bytes at the current position; answers 0 or errno (done: the bytes written). A
// failed write in place puts the old bytes back at once; beside, the copy is dropped at the end.
int RewriteWrite(FileRewrite& rewrite, int fd, const uint8_t* bytes, size_t count, size_t& done);
// Before the file is cut at position at (a write of nothing): in place, the bytes cut off are kept.
void NoteCut(FileRewrite& rewrite, int fd, off_t at);
// Ends the rewrite as the handle closes (fd is closed by the caller): the copy synced and renamed
// over the file, or the file synced in place. Answers 0 or errno; the file is then as it was.
int FinishRewrite(FileRewrite& rewrite, int fd, const RewriteReport& report);

}  // namespace qv::host
