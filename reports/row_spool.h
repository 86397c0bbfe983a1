#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace callview {

// The rows of a database as a listing gives them, newest record first, kept in a temporary file
// until it ends, then given back in the opposite order, oldest first. SQLite adds a row whose
// key is above every other at the end of its table, where each page is filled once; a row whose
// key is below every other goes to its start, where the page is split in two and left half
// empty, and the table takes twice the pages and the time. Memory stays at two buffers whatever
// the size of the listing; the file takes about the size of the rows under TMPDIR, and goes away
// with the spool.
//
// Failures of the file are thrown as OutputLost (base/failure.h).
class RowSpool {
 public:
  enum class Table : uint8_t { kCalls, kRecords };
  enum class Kind : uint8_t { kNull, kNumber, kText };
  // What an empty text is: NULL, or a text of no characters.
  enum class Empty : uint8_t { kNull, kText };

  // The values of one row, in the order of its columns, written into the room of the spool.
  class Entry {
   public:
    void number(std::optional<int64_t> value) {
      if (!value) {
        *out_++ = static_cast<char>(Kind::kNull);
        return;
      }
      *out_++ = static_cast<char>(Kind::kNumber);
      std::memcpy(out_, &*value, sizeof(int64_t));
      out_ += sizeof(int64_t);
    }
    void text(std::string_view value, Empty empty = Empty::kNull) {
      if (value.empty() && empty == Empty::kNull) {
        *out_++ = static_cast<char>(Kind::kNull);
        return;
      }
      *out_++ = static_cast<char>(Kind::kText);
      const auto size = static_cast<uint16_t>(value.size());
      std::memcpy(out_, &size, sizeof size);
      std::memcpy(out_ + sizeof size, value.data(), value.size());
      out_ += sizeof size + value.size();
    }

   private:
    friend class RowSpool;
    Entry(char* start, Table table) : start_(start), out_(start), table_(table) {}
    char* start_;
    char* out_;
    Table table_;
  };

  // The values of one row read back, in the order they were written.
  class Values {
   public:
    Values() = default;
    bool empty() const { return at_ == end_; }
    Kind next_kind() const { return static_cast<Kind>(*at_); }
    // Takes a value of the kind next_kind() says (a null is taken as a number).
    std::optional<int64_t> number() {
      if (static_cast<Kind>(*at_++) == Kind::kNull) return std::nullopt;
      int64_t value = 0;
      std::memcpy(&value, at_, sizeof value);
      at_ += sizeof value;
      return value;
    }
    std::string_view text() {
      uint16_t size = 0;
      std::memcpy(&size, ++at_, sizeof size);
      at_ += sizeof size + size;
      return {at_ - size, size};
    }

   private:
    friend class RowSpool;
    Values(const char* at, const char* end) : at_(at), end_(end) {}
    const char* at_ = nullptr;
    const char* end_ = nullptr;
  };

  RowSpool();
  ~RowSpool();
  RowSpool(const RowSpool&) = delete;
  RowSpool& operator=(const RowSpool&) = delete;

  // A row of `table` to write, with room for kMostEntryBytes; add() keeps it.
  Entry entry(Table table) {
    if (buffer_.size() - used_ < kMostEntryBytes) flush();
    return {buffer_.data() + used_, table};
  }
  void add(const Entry& entry) {
    // Behind its values, what is read first when the rows are read back from the end: the
    // table, then the size of the values.
    *entry.out_ = static_cast<char>(entry.table_);
    const auto size = static_cast<uint32_t>(entry.out_ - entry.start_);
    std::memcpy(entry.out_ + 1, &size, sizeof size);
    used_ += size + kTrailerBytes;
  }

  // Gives every row kept to `take`, the last one added first. The values stay where they are
  // until `moving` is called, which comes after a part of them and after the last.
  void take_back(const std::function<void(Table, Values)>& take, const std::function<void()>& moving);

  // The most bytes of one row: the values of a call, each of them a text of at most 76
  // characters of the summary line as glyphs, or a date.
  static constexpr size_t kMostEntryBytes = 4096;

 private:
  static constexpr size_t kTrailerBytes = 1 + sizeof(uint32_t);
  // Writes the buffer to the end of the file.
  void flush();

  std::string directory_;  // where the file is, for the messages
  int fd_ = -1;
  std::vector<char> buffer_;
  size_t used_ = 0;
  uint64_t written_ = 0;  // the size of the file
};

}  // namespace callview
