/*
 * Puts thrown failures into words for messages, the most specific cause first.
 */
#include "base/failure.h"

#include <cstring>

#include "base/errors.h"

namespace callview {

std::string cause_of(const Failure& failure) {
  // Tested before strerror, because kNotRegularFile is -1, which is no errno that strerror could
  // put into words.
  if (failure.system_error == kNotRegularFile) return "not a regular file";
  if (failure.system_error != 0) return std::strerror(failure.system_error);
  return std::string(error_meaning(failure.error));
}

std::string cause_of(const OutputLost& lost) {
  return lost.cause.empty() ? std::string(std::strerror(lost.error)) : lost.cause;
}

std::string output_lost_message(const OutputLost& lost) {
  return "error writing to standard output: " + cause_of(lost);
}

}  // namespace callview
