#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "base/code_masks.h"
#include "base/worker_ring.h"
#include "listings/listing_output.h"
#include "reports/calls.h"

namespace callview {

// The records of a listing in batches for the threads of the worker ring, each record with the
// call it belongs to. The listing's thread only copies the codes and follows the calls as far as
// their login records (CallTracker::follow_login); a worker works out the fields of the calls of
// a batch with a tracker of its own, and does with each record what its report does. The batches
// are taken back on the listing's thread in the order they were given.
class RecordBatches {
 public:
  // Does the work on the batch in `slot`, on the thread of worker `worker`; never raises.
  using Work = std::function<void(size_t worker, size_t slot)>;
  // Takes back the batch in `slot`, done, on the listing's thread.
  using Taken = std::function<void(size_t slot)>;

  // Batches for up to `threads` workers, along the calls that `calls` follows.
  RecordBatches(CallTracker& calls, size_t threads, Work work, Taken taken);
  ~RecordBatches();
  RecordBatches(const RecordBatches&) = delete;
  RecordBatches& operator=(const RecordBatches&) = delete;

  // Starts the workers; how many run (none when none could be made).
  size_t start(size_t threads);
  // How many batches there are for `threads` workers, each in a slot of its own: as many again
  // as the workers have under way, and one being filled.
  static size_t slots_for(size_t threads) { return 2 * (threads + 1); }

  // Adds the record of a listed line to the batch being filled; the line of a group header only
  // moves the call on. A full batch is given to the workers.
  void add(const ListingLine& line);
  // Gives the batch being filled to the workers, when it holds records; with `all`, takes back
  // every batch given once it is done, else those done by now.
  void give(bool all);

  // Each record of the batch in `slot` with its call, for worker `worker`: `on_call(call)` where
  // a call starts (the batch's first record among them), then `on_record(number, codes)` with
  // the record's number and its codes (up to 64, which can be read 64 past their start). The call
  // stands in the worker's tracker until the next one.
  template <class OnCall, class OnRecord>
  void for_each_record(size_t worker, size_t slot, OnCall&& on_call, OnRecord&& on_record);

  // The records that one batch holds.
  static constexpr size_t kBatchRecords = 1024;

 private:
  // The call of the records of a batch from `record` on; its pair stands among the batch's pairs.
  struct CallStart {
    size_t record = 0;
    int32_t login = 0;
    int login_position = 0;
  };
  // Each on lines of its own: a worker's batch shares none with the one being filled.
  struct alignas(64) Batch {
    // The codes of each record, 64 each, with room to read a record past the last.
    std::vector<char> codes = std::vector<char>((kBatchRecords + 1) * kRecordLength);
    std::vector<int32_t> records = std::vector<int32_t>(kBatchRecords);
    std::vector<uint8_t> sizes = std::vector<uint8_t>(kBatchRecords);
    // In the order of their records, the first at record 0, and the pair of each: memory given
    // its pages as the pairs are written.
    std::vector<CallStart> calls = std::vector<CallStart>(kBatchRecords + 1);
    std::unique_ptr<char[]> pairs =
        std::make_unique_for_overwrite<char[]>((kBatchRecords + 1) * CallTracker::kPairLength);
    size_t call_count = 0;
    size_t size = 0;  // the records it holds
  };
  // Each worker's own tracker of the calls, on lines of its own.
  struct alignas(64) Worker {
    CallTracker calls;
  };

  // The call that the records added next belong to, noted in the batch being filled.
  void note_call();

  CallTracker& calls_;
  const CodeMaskBuild& masks_ = code_masks();
  Taken taken_;
  std::vector<Batch> batches_;
  std::vector<Worker> workers_;
  Batch* filling_ = nullptr;  // the batch being filled
  WorkerRing ring_;           // last: its threads end before the batches go
};

template <class OnCall, class OnRecord>
void RecordBatches::for_each_record(size_t worker, size_t slot, OnCall&& on_call, OnRecord&& on_record) {
  const Batch& batch = batches_[slot];
  CallTracker& calls = workers_[worker].calls;
  size_t next_call = 0;
  const size_t size = batch.size;
  const size_t call_count = batch.call_count;
  for (size_t i = 0; i < size; ++i) {
    for (; next_call < call_count && batch.calls[next_call].record == i; ++next_call) {
      const CallStart& start = batch.calls[next_call];
      on_call(calls.take_pair(start.login, batch.pairs.get() + (next_call * CallTracker::kPairLength),
                              start.login_position));
    }
    on_record(batch.records[i], std::string_view(batch.codes.data() + (i * kRecordLength), batch.sizes[i]));
  }
}

}  // namespace callview
