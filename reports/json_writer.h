#pragma once

#include <memory>
#include <string_view>

#include "reports/row_writer.h"

namespace callview {

// The rows as JSON Lines: one object for each row, on a line of its own, its keys the column
// names; a text is a JSON string (a quote and a backslash escaped with a backslash), the record
// number, the length in seconds, the call and the speed are numbers, and a field without a value
// (a blank field of the call, the file of a record without one) is null.
class JsonWriter final : public RowWriter {
 public:
  JsonWriter() : RowWriter('\\', ",\"kind\":\"", "\",\"text\":") {}

  std::unique_ptr<RowWriter> fresh() const override { return std::make_unique<JsonWriter>(); }
  std::string_view head() const override { return {}; }
  char* put_row(char* out, int32_t record, std::string_view text, const RecordLook& look,
                std::string_view fields) override;

 private:
  char* put_call_fields(char* out, const Call& call) const override;
  // Writes the fields of the call from `call` on at `out`; the end of what was written.
  static char* put_times(char* out, const Call& call);
  // Writes `text` (UTF-8) as one string at `out`, with room for twice its size and two; the end
  // of what was written. Without `escapes`, the text holds no quote and no backslash.
  static char* put_field(char* out, std::string_view text, bool escapes);
  // The same for the glyphs of up to 64 character codes.
  char* put_glyph_field(char* out, std::string_view codes) const;
};

}  // namespace callview
