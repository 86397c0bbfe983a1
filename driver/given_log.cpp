#include "driver/given_log.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "console/errors.h"
#include "driver/stages.h"

namespace callview {

namespace {
// The reason of a failure in words: the system's, when it gave one.
std::string reason(const CallersFile& file, const Failure& failure, int system_error) {
  if (!file.failure_words().empty()) return file.failure_words();
  if (system_error != 0) return std::strerror(system_error);
  struct stat st {};
  if (failure.line == line::kStartUp && ::stat(file.failed_input().c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
  }
  return std::string(error_meaning(failure.error));
}
}  // namespace

std::string input_name(const std::string& path) {
  return path == kStandardInput ? std::string("standard input") : path;
}

std::string failure_message(const CallersFile& file, const Failure& failure, int system_error) {
  return "callview: " + input_name(file.failed_input()) + ": " + reason(file, failure, system_error) +
         " (error " + std::to_string(failure.error) + ", " + std::string(error_meaning(failure.error)) +
         ")\n";
}

bool open_given_log(CallersFile& file, const std::vector<std::string>& paths, std::FILE* errors) {
  errno = 0;
  try {
    file.close();
    for (const std::string& path : paths) file.append(path, line::kStartUp);
    for (const CallersFile::InputRecords& input : file.inputs()) {
      // An empty log is one that has not been written yet.
      if (input.count > 0 && file.highest_holding(marker::kLogin, input.first,
                                                  input.first + (input.count - 1), line::kStartUp) == 0) {
        std::fprintf(errors, "callview: %s: no login record; is it a callers log?\n",
                     input_name(std::string(input.name)).c_str());
      }
    }
    return true;
  } catch (const Failure& failure) {
    const int system_error = errno;
    std::fputs(failure_message(file, failure, system_error).c_str(), errors);
    file.close();
    return false;
  }
}

}  // namespace callview
