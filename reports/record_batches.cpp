#include "reports/record_batches.h"

#include <cstring>
#include <utility>

namespace callview {

namespace {

// Copies the codes of a record (up to 64) to `to`, as 64 codes (code 0 after a shorter one), and
// gives where its first login marker starts, which makes it a login record whatever else it
// holds; 64 for none. Each piece of a whole record is read once, for the copy and the marker.
inline size_t copy_finding_login(const CodeMaskBuild& masks, std::string_view record, char* to) {
  int at = 0;
  if (record.size() >= kRecordLength) [[likely]] {
    at = copied_text_position(masks, record.data(), to, marker::kLogin);
  } else {
    std::memset(to, 0, kRecordLength);
    std::memcpy(to, record.data(), record.size());
    at = text_position_in(masks, to, 1, marker::kLogin);
  }
  return at == 0 ? kRecordLength : static_cast<size_t>(at) - 1;
}

}  // namespace

RecordBatches::RecordBatches(CallTracker& calls, size_t threads, Work work, Taken taken)
    : calls_(calls),
      taken_(std::move(taken)),
      batches_(slots_for(threads)),
      workers_(threads),
      ring_(batches_.size(),
            [work = std::move(work)](size_t worker, size_t slot, const std::atomic<bool>& /*stopping*/) {
              work(worker, slot);
            }) {
  filling_ = &batches_[ring_.next_slot()];
  note_call();
}

RecordBatches::~RecordBatches() { ring_.stop(); }

size_t RecordBatches::start(size_t threads) { return ring_.start(threads); }

void RecordBatches::add(const ListingLine& line) {
  if (line.role == LineRole::kGroupHeader) {
    if (calls_.follow_login(line, RecordKind::kOther, 0)) note_call();
    return;
  }
  // The look at the record waits for the worker; only whether it is a login record counts here.
  Batch& batch = *filling_;
  const std::string_view text = line.record_text.substr(0, kRecordLength);
  const size_t login = copy_finding_login(masks_, text, batch.codes.data() + (batch.size * kRecordLength));
  if (calls_.follow_login(line, login < kRecordLength ? RecordKind::kLogin : RecordKind::kOther, login)) {
    note_call();
  }
  batch.records[batch.size] = line.record;
  batch.sizes[batch.size] = static_cast<uint8_t>(text.size());
  if (++batch.size == kBatchRecords) give(false);
}

void RecordBatches::note_call() {
  Batch& batch = *filling_;
  // A call with no record before the next one has no record at all.
  if (batch.call_count != 0 && batch.calls[batch.call_count - 1].record == batch.size) --batch.call_count;
  CallStart& start = batch.calls[batch.call_count];
  start.record = batch.size;
  start.login = calls_.login();
  start.login_position = calls_.login_position();
  if (start.login != 0) {
    std::memcpy(batch.pairs.get() + (batch.call_count * CallTracker::kPairLength), calls_.pair(),
                CallTracker::kPairLength);
  }
  ++batch.call_count;
}

void RecordBatches::give(bool all) {
  // The oldest batch given, taken back when done (with `wait`, once done); whether it was.
  const auto take_oldest = [this](bool wait) {
    if (!ring_.oldest_done(wait)) return false;
    const size_t slot = ring_.oldest_slot();
    ring_.take();
    taken_(slot);
    return true;
  };
  if (filling_->size != 0) {
    ring_.give();
    while (!ring_.has_room()) take_oldest(true);
    // The next batch starts with the call of the last record.
    filling_ = &batches_[ring_.next_slot()];
    filling_->size = 0;
    filling_->call_count = 0;
    note_call();
  }
  while (ring_.waiting() && take_oldest(all)) {
  }
}

}  // namespace callview
