#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "base/failure.h"
#include "callers/callers_file.h"

namespace callview {

// The name of an input in messages: "standard input" for "-".
std::string input_name(const std::string& path);

// The line that tells of a failure of the log `file`: "callview: NAME: REASON (error N,
// MEANING)", with a line end.
std::string failure_message(const CallersFile& file, const Failure& failure);

// Opens the files named on the command line as one log, oldest first, into `file`. A file that
// cannot be read: its failure message on `errors` and false. A file in which no record holds the
// login marker is most likely no callers log: a warning on `errors` for it, and the log opens.
bool open_given_log(CallersFile& file, const std::vector<std::string>& paths, std::FILE* errors);

// Says on `errors`, once for each input of the open log `file` that has them, what of it is not
// listed: the bytes at its end that make no record, or the records past the most a log holds.
void say_what_is_not_listed(const CallersFile& file, std::FILE* errors);

}  // namespace callview
