#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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

// What a record is, by the first of these markers that it holds, in this order.
enum class RecordKind { kLogin, kUpload, kDownload, kKilled, kBrace, kOther };

// Each kind with its marker and the name under which the data reports write it, in the order
// in which they decide a record's kind.
struct KindMarker {
  RecordKind kind;
  std::string_view marker;
  std::string_view name;
};
constexpr std::array<KindMarker, 5> kKindMarkers = {{
    {RecordKind::kLogin, marker::kLogin, "login"},
    {RecordKind::kUpload, marker::kUpload, "upload"},
    {RecordKind::kDownload, marker::kDownload, "download"},
    {RecordKind::kKilled, marker::kKilledMessage, "killed"},
    {RecordKind::kBrace, marker::kBrace, "brace"},
}};
// How many kinds there are, kOther among them.
constexpr size_t kRecordKinds = kKindMarkers.size() + 1;

constexpr std::string_view kind_name(RecordKind kind) {
  for (const KindMarker& k : kKindMarkers) {
    if (k.kind == kind) return k.name;
  }
  return "other";
}

// The kind of a record (its 64 characters, or fewer).
constexpr RecordKind kind_of(std::string_view record) {
  for (const KindMarker& k : kKindMarkers) {
    if (record.find(k.marker) != std::string_view::npos) return k.kind;
  }
  return RecordKind::kOther;
}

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

// The file of an upload (the word before its upload marker) or of a download (the word after its
// download marker) among the codes of `record` (up to 64), whose marker of `kind` starts at
// `marker` and whose blanks (code 32 or 0, which part the words) are the bits set in `blank`;
// empty for another kind or no word.
std::string_view file_word(std::string_view record, RecordKind kind, size_t marker, uint64_t blank);

}  // namespace callview
