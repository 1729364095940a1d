#include "support/address_limit.h"

#include <cstdio>
#include <cstdlib>

// The sanitizers that reserve terabytes of shadow address space up front
// make an address-space limit meaningless.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FILCABEX_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define FILCABEX_SHADOW_MEMORY 1
#endif
#endif

#if defined(__linux__) && !defined(FILCABEX_SHADOW_MEMORY)
#define FILCABEX_ADDRESS_LIMIT 1
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>
#include <vector>

extern char** environ;
#endif

namespace filcabex {
namespace {

// The copy's exit codes: kMeasured plus what the measured code returned,
// or one of the others when it could not measure.
constexpr int kNoBaseline = 90;
constexpr int kNoLimit = 91;
constexpr int kNoExec = 93;
constexpr int kNoInput = 94;
constexpr int kMeasured = 100;

}  // namespace

#if defined(FILCABEX_ADDRESS_LIMIT)

namespace {

// Set in the fresh copy: what it is to measure.
constexpr char kLimitedRunVariable[] = "FILCABEX_LIMITED_RUN";
constexpr int kAllocationFailed = 92;

// Total mapped address space, in bytes: the first field of statm.
std::uint64_t MappedBytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long long pages = 0;
  const int got = std::fscanf(statm, "%llu", &pages);
  std::fclose(statm);
  return got == 1 ? pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

bool Exited(int status) { return WIFEXITED(status); }
int ExitCode(int status) { return WEXITSTATUS(status); }

}  // namespace

const char* AddressLimitUnsupported() { return nullptr; }

std::optional<std::string> LimitedRun() {
  const char* value = std::getenv(kLimitedRunVariable);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void RunUnderAddressLimit(std::uint64_t allowance, const std::function<int()>& body) {
  const std::uint64_t baseline = MappedBytes();
  if (baseline == 0) _exit(kNoBaseline);
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(baseline + allowance);
  if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(kNoLimit);
  // Nothing may unwind back into the test runner, which would go on.
  int code = 0;
  try {
    code = body();
  } catch (...) {
    _exit(kAllocationFailed);
  }
  std::fflush(nullptr);
  _exit(kMeasured + code);
}

void EndLimitedRunWithoutInput() { _exit(kNoInput); }

FreshRun RunInFreshProcess(const std::string& testName, const std::string& what) {
  // Everything the copy needs is made before the fork: between fork and
  // exec only async-signal-safe calls.
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view entry(*variable);
    // Sharding could leave the one test out.
    if (entry.starts_with("GTEST_SHARD_INDEX=") || entry.starts_with("GTEST_TOTAL_SHARDS=") ||
        entry.starts_with(std::string(kLimitedRunVariable) + "=")) {
      continue;
    }
    environment.emplace_back(entry);
  }
  environment.push_back(std::string(kLimitedRunVariable) + "=" + what);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = "/proc/self/exe";
  std::string filter = "--gtest_filter=" + testName;
  char* argv[] = {program.data(), filter.data(), nullptr};

  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int nowhere = open("/dev/null", O_WRONLY);
    if (nowhere >= 0) dup2(nowhere, STDOUT_FILENO);
    execve(program.c_str(), argv, envp.data());
    _exit(kNoExec);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return FreshRun(-1);
  return FreshRun(status);
}

std::string FreshRun::Describe() const {
  if (status_ == -1) return "fork or wait failed";
  if (WIFSIGNALED(status_)) return "killed by signal " + std::to_string(WTERMSIG(status_));
  switch (ExitCode(status_)) {
    case kNoBaseline:
      return "/proc/self/statm could not be read";
    case kNoLimit:
      return "the address-space limit could not be set";
    case kNoExec:
      return "the test program could not be started again";
    case kNoInput:
      return "the store file could not be read";
    case kAllocationFailed:
      return "an allocation failed";
    default:
      break;
  }
  if (const std::optional<int> code = MeasuredCode()) {
    return "the measured code returned " + std::to_string(*code);
  }
  return "exit status " + std::to_string(ExitCode(status_)) + " before measuring";
}

#else

namespace {

// No copy is ever started here: every status is the failed start's.
bool Exited(int) { return false; }
int ExitCode(int) { return kNoExec; }

}  // namespace

const char* AddressLimitUnsupported() {
#if defined(FILCABEX_SHADOW_MEMORY)
  return "the sanitizer's shadow memory breaks address-space limits";
#else
  return "address-space limits are measured on Linux only";
#endif
}

std::optional<std::string> LimitedRun() { return std::nullopt; }

void RunUnderAddressLimit(std::uint64_t, const std::function<int()>&) { std::_Exit(kNoLimit); }

void EndLimitedRunWithoutInput() { std::_Exit(kNoInput); }

FreshRun RunInFreshProcess(const std::string&, const std::string&) { return FreshRun(-1); }

std::string FreshRun::Describe() const { return AddressLimitUnsupported(); }

#endif

bool FreshRun::CannotMeasure() const {
  if (status_ == -1) return true;
  if (!Exited(status_)) return false;
  const int code = ExitCode(status_);
  return code == kNoExec || code == kNoBaseline || code == kNoLimit;
}

std::optional<int> FreshRun::MeasuredCode() const {
  if (status_ == -1 || !Exited(status_) || ExitCode(status_) < kMeasured) return std::nullopt;
  return ExitCode(status_) - kMeasured;
}

}  // namespace filcabex
