#pragma once

#include <array>
#include <string_view>

namespace callview {

constexpr int kRecordLength = 64;

// One record of the callers file: 64 characters of any code.
struct Record {
  alignas(64) std::array<char, kRecordLength> bytes{};
  std::string_view text() const { return {bytes.data(), bytes.size()}; }
};

// The texts the listings look for inside records.
namespace marker {
constexpr std::string_view kLogin = "on at";
constexpr std::string_view kBrace = "} ";
constexpr std::string_view kUpload = ">> uploaded";
constexpr std::string_view kDownload = "Downloaded";
constexpr std::string_view kKilledMessage = "Killed Msg";
}  // namespace marker

// The position, counted from 1, of the first occurrence of `what` in `text`; 0 when it does not
// occur or `text` is empty. An empty `what` is found at 1 in a non-empty text.
inline int text_position(std::string_view text, std::string_view what) {
  if (text.empty()) return 0;
  const size_t at = text.find(what);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

// text_position in the 64 characters of a record, the test that every listing makes on every
// record it reads.
int text_position(const Record& record, std::string_view what);

inline bool contains(const Record& record, std::string_view what) { return text_position(record, what) != 0; }

}  // namespace callview
