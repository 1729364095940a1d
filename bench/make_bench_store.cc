// Writes one benchmark store:
//
//   make_bench_store --shape mixed|all-kept --mb 300 | --count 9000 [--seed 1] OUT.pfc
//   make_bench_store --shape kept-ids|inline-ids|growing-img-tags|html-spans|same-name
//                    --count 100000 [--seed 1] OUT.pfc
//
// and prints what it holds. Exit status 0 when the store was written, 1 when
// it could not be, 2 for a wrong command line.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench_stores.h"

namespace {

int Usage() {
  std::fputs(
      "usage: make_bench_store --shape mixed|all-kept --mb N|--count MAILS [--seed S] OUT.pfc\n"
      "       make_bench_store --shape kept-ids|inline-ids|growing-img-tags|html-spans|same-name\n"
      "                        --count N [--seed S] OUT.pfc\n",
      stderr);
  return 2;
}

// Succeeds only when the whole text is a number no larger than `most`: "12x" stops strtoull at the
// x, and text without digits leaves `end` at its start. `value` is overwritten even on failure, so
// callers give up at once.
bool ParseNumber(const char* text, unsigned long long most, unsigned long long& value) {
  char* end = nullptr;
  value = std::strtoull(text, &end, 10);
  return end != text && *end == '\0' && value <= most;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace filcabex::bench;
  StoreRequest request;
  std::string out;
  bool haveShape = false;
  unsigned long long mb = 0;
  unsigned long long count = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An option left without its value matches no branch that needs one and ends in Usage, so
    // argv[++i] stays within argc.
    const bool hasValue = i + 1 < argc;
    unsigned long long seed = 0;
    if (arg == "--shape" && hasValue) {
      const auto shape = ShapeByName(argv[++i]);
      if (!shape) return Usage();
      request.shape = *shape;
      haveShape = true;
    } else if (arg == "--mb" && hasValue) {
      if (!ParseNumber(argv[++i], 2000, mb)) return Usage();
    } else if (arg == "--count" && hasValue) {
      if (!ParseNumber(argv[++i], 10000000, count)) return Usage();
    } else if (arg == "--seed" && hasValue) {
      if (!ParseNumber(argv[++i], ~0ull, seed)) return Usage();
      // Set only when the option is given; otherwise the request keeps its own default seed.
      request.seed = seed;
    } else if (!arg.empty() && arg[0] != '-' && out.empty()) {
      // Taken once: a second path, like an empty argument, falls through to Usage.
      out = arg;
    } else {
      return Usage();
    }
  }
  if (!haveShape || out.empty()) return Usage();
  // A sized shape needs --mb or --count, any other shape needs --count. Zero stands for "not
  // given", so an explicit "--count 0" counts as missing.
  if (IsSizedShape(request.shape) ? mb == 0 && count == 0 : count == 0) return Usage();
  // At most 2000 * 1000000 = 2000000000, which is still below 2^31.
  request.targetBytes = mb * 1000000ull;
  // The cap of 10000000 set while parsing makes this narrowing lossless.
  request.elements = static_cast<std::int32_t>(count);

  const StoreSummary summary = WriteBenchStore(out, request);
  std::printf("%s: %s store, %llu bytes, %d mails (%d kept, %d forwarding), %d pictures, largest mail %llu bytes\n",
              out.c_str(), std::string(ShapeName(request.shape)).c_str(),
              static_cast<unsigned long long>(summary.bytes), summary.mails, summary.keptMails,
              summary.forwardingMails, summary.pictures, static_cast<unsigned long long>(summary.largestMail));
  // Tested after the summary line is printed, so a failed run still reports its figures on
  // standard output before exiting with 1.
  if (!summary.written) {
    std::fprintf(stderr, "could not write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
