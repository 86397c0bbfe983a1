#pragma once

#include <string>

namespace callview {

// A descriptor that the program opens must never be 0, 1 or 2, even when the program was
// started with one of them closed: the next open would take its place, and what the program
// writes to standard output would go into a temporary file, or what it reads as keys come from
// the log. Gives `fd` itself when it is above them (or -1), else a copy above them with
// close-on-exec set, the original closed; -1 with errno set when no copy can be made.
int above_standard_streams(int fd) noexcept;

// A file under TMPDIR (/tmp when it is not set), the directory named in `directory`, that no
// directory names, so that it goes away with its descriptor; -1 with errno set when none can be
// made.
int temporary_file(std::string& directory);

// Raises the soft limit of open files to the hard one, so that a log joined from a few thousand
// files opens under the default limits; one that cannot be raised stays as it is.
void raise_open_file_limit() noexcept;

}  // namespace callview
