#pragma once

#include <string>

namespace callview {

// The file that --output names, replaced whole. What a report writes goes to a new file beside
// it, which takes the name only once it is complete and on the disk: an error or an interrupt
// part way leaves the file as it was, and a second run replaces the first one's file instead of
// adding to it. A name that is a symbolic link replaces the file it points to. A path that
// names no regular file (a device such as /dev/null, a FIFO) is written as it stands, as the
// shell's `>` would write it.
//
// Failures, also of the system calls, are thrown as OutputLost (base/failure.h).
class OutputFile {
 public:
  // Makes the new file beside `path` (or opens `path` itself where it is no regular file).
  explicit OutputFile(const std::string& path);
  // Removes the new file, unless it took the name.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Where the report writes: the descriptor, and the path of what it opens (the new file).
  int fd() const { return fd_; }
  const std::string& writing_path() const { return writing_; }
  // Whether what is written is a new file that takes the name when complete.
  bool replaces() const { return replaces_; }

  // The report is complete: the new file goes to the disk, then takes the name.
  void complete();

 private:
  std::string target_;   // the path whose file is replaced
  std::string writing_;  // the new file beside it, or the target itself
  int fd_ = -1;
  bool replaces_ = false;
  bool completed_ = false;
};

}  // namespace callview
