// Runs a fuzz target once on every file of the directories (or files) named on the command line:
// the seed corpus and the crash inputs kept from earlier fuzzing. Any crash, sanitizer report or
// failed check ends the process abnormally, so the test fails.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void run_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::fprintf(stderr, "%s (%zu bytes)\n", path.c_str(), bytes.size());
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  size_t inputs = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path where = argv[i];
    if (std::filesystem::is_regular_file(where)) {
      run_file(where);
      ++inputs;
      continue;
    }
    if (!std::filesystem::is_directory(where)) continue;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(where)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) run_file(file);
    inputs += files.size();
  }
  std::fprintf(stderr, "%zu inputs ran\n", inputs);
  return inputs == 0 ? 1 : 0;
}
