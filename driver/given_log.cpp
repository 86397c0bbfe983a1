#include "driver/given_log.h"

#include "base/errors.h"
#include "driver/input_order.h"
#include "driver/quoting.h"
#include "driver/stages.h"

namespace callview {

std::string input_name(const std::string& path) {
  return path == kStandardInput ? std::string("standard input") : quoted(path, Quotes::kWhenNeeded);
}

std::string failure_message(const CallersFile& file, const Failure& failure) {
  const std::string reason = file.failure_words().empty() ? cause_of(failure) : file.failure_words();
  return "callview: " + input_name(file.failed_input()) + ": " + reason + " (error " +
         std::to_string(failure.error) + ", " + std::string(error_meaning(failure.error)) + ")\n";
}

namespace {
// Puts the inputs of `file` in the order of their calls (see order_of_calls), and says on
// `errors` which of them overlap in time.
void put_in_order_of_calls(CallersFile& file, const std::vector<InputCalls>& calls, std::FILE* errors) {
  const InputOrder wanted = order_of_calls(calls);
  std::vector<size_t> given(calls.size());
  for (size_t i = 0; i < given.size(); ++i) given[i] = i;
  const std::vector<size_t>& order =
      wanted.order != given && file.reorder_inputs(wanted.order) ? wanted.order : given;
  std::vector<size_t> rank(order.size());
  for (size_t k = 0; k < order.size(); ++k) rank[order[k]] = k;
  const std::vector<CallersFile::InputRecords> inputs = file.inputs();
  // The names as given: the listing is in the new order.
  std::vector<std::string> names(calls.size());
  for (size_t k = 0; k < order.size(); ++k) names[order[k]] = input_name(std::string(inputs[k].name));
  for (const auto& [a, b] : wanted.overlapping) {
    const auto span = [&](size_t i) {
      return names[i] + " (" + calls[i].oldest + " to " + calls[i].newest + ")";
    };
    std::fprintf(errors, "callview: %s and %s: their calls overlap in time%s\n", span(a).c_str(),
                 span(b).c_str(), rank[a] < rank[b] ? "; kept in the order given" : "");
  }
}
}  // namespace

bool open_given_log(CallersFile& file, const std::vector<std::string>& paths, std::FILE* errors) {
  try {
    file.close();
    for (const std::string& path : paths) file.append(path, line::kStartUp);
    const std::vector<CallersFile::InputRecords> inputs = file.inputs();
    // One input is the log as it stands: its dates matter only beside others.
    const std::vector<InputCalls> calls =
        calls_of_inputs(file, inputs.size() > 1 ? Dates::kFind : Dates::kLeaveOut, line::kStartUp);
    for (size_t i = 0; i < inputs.size(); ++i) {
      // An empty log is one that has not been written yet.
      if (inputs[i].count > 0 && !calls[i].has_login) {
        std::fprintf(errors, "callview: %s: no login record; is it a callers log?\n",
                     input_name(std::string(inputs[i].name)).c_str());
      }
    }
    if (calls.size() > 1) put_in_order_of_calls(file, calls, errors);
    return true;
  } catch (const Failure& failure) {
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
