#pragma once

#include <array>
#include <string_view>

namespace callview {

// The numbers of the program's failures, as the error trap reports them.
namespace error {
constexpr int kIllegalFunctionCall = 5;
constexpr int kFileNotFound = 53;
constexpr int kDeviceIo = 57;
constexpr int kInputPastEnd = 62;
constexpr int kBadRecordNumber = 63;
constexpr int kBadFileName = 64;
constexpr int kTooManyFiles = 67;
constexpr int kPathFileAccess = 75;
constexpr int kPathNotFound = 76;
}  // namespace error

// Each error number with what it means, in the words the program's messages use.
struct ErrorMeaning {
  int number = 0;
  std::string_view meaning;
};

constexpr std::array<ErrorMeaning, 9> kErrorMeanings = {{
    {error::kIllegalFunctionCall, "Illegal function call"},
    {error::kFileNotFound, "File not found"},
    {error::kDeviceIo, "Device I/O error"},
    {error::kInputPastEnd, "Input past end"},
    {error::kBadRecordNumber, "Bad record number"},
    {error::kBadFileName, "Bad file name"},
    {error::kTooManyFiles, "Too many files"},
    {error::kPathFileAccess, "Path/File access error"},
    {error::kPathNotFound, "Path not found"},
}};

// The meaning of an error number; "Unprintable error" for a number the program has not.
constexpr std::string_view error_meaning(int number) {
  for (const ErrorMeaning& entry : kErrorMeanings) {
    if (entry.number == number) return entry.meaning;
  }
  return "Unprintable error";
}

}  // namespace callview
