/*
 * Opens the logs named by the user as one log and words the messages about them. Problems go to
 * the stream the caller passes: a failure to read ends the opening, while an input without a login
 * record or with an unlisted end only gets a line of its own.
 */
#include "driver/given_log.h"

#include "base/errors.h"
#include "driver/quoting.h"
#include "driver/stages.h"

namespace callview {

std::string input_name(const std::string& path) {
  return path == kStandardInput ? std::string("standard input") : quoted(path, Quotes::kWhenNeeded);
}

std::string failure_message(const CallersFile& file, const Failure& failure) {
  // The words the file keeps about its failure come first; the general cause stands in when there
  // are none.
  const std::string reason = file.failure_words().empty() ? cause_of(failure) : file.failure_words();
  return "callview: " + input_name(file.failed_input()) + ": " + reason + " (error " +
         std::to_string(failure.error) + ", " + std::string(error_meaning(failure.error)) + ")\n";
}

bool open_given_log(CallersFile& file, const std::vector<std::string>& paths, std::FILE* errors) {
  try {
    file.close();
    for (const std::string& path : paths) file.append(path, line::kStartUp);
    // Each input is searched by itself, so a login record in one does not hide the lack of it in
    // another. With first 101 and count 50 the range is 101 to 150; 0 means none was found.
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
    // The message takes the input's name and the reason from the file, so it is made before the
    // file is closed.
    std::fputs(failure_message(file, failure).c_str(), errors);
    file.close();
    return false;
  }
}

void say_what_is_not_listed(const CallersFile& file, std::FILE* errors) {
  for (const CallersFile::InputRecords& input : file.inputs()) {
    // An input is cut only where the log has as many records as it can hold.
    const std::string cap = "record " + std::to_string(file.record_count()) + ", the most a log holds";
    std::string said;
    // The first case that fits wins, so an input gets at most one line, and records past the cap
    // are told before leftover bytes.
    if (input.stopped_at_cap) {
      said = "not read past " + cap;
    } else if (input.records_past_cap == 1) {
      said = "1 record past " + cap + ", is not read";
    } else if (input.records_past_cap > 1) {
      said = std::to_string(input.records_past_cap) + " records past " + cap + ", are not read";
    } else if (input.unlisted_bytes == 1) {
      said = "the last byte is not listed (half a record or less)";
    } else if (input.unlisted_bytes > 1) {
      said = "the last " + std::to_string(input.unlisted_bytes) +
             " bytes are not listed (half a record or less)";
    } else {
      continue;
    }
    std::fprintf(errors, "callview: %s: %s\n", input_name(std::string(input.name)).c_str(), said.c_str());
  }
}

}  // namespace callview
