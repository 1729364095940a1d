// The floor for creating a tree of message files: the same files the
// converter made, written again with its own calls and nothing else.
//
//   creation_floor SOURCE TARGET [--threads 8] [--sync]
//
// Reads every file of the tree SOURCE (a finished output tree) into memory
// with its modification time, then, timed, makes the same directories under
// TARGET (which must not exist) and the same files in them with --threads
// threads, each file the way the converter writes one on Linux: an unnamed
// file opened in its directory (O_TMPFILE), its bytes written with one
// write, its time set (futimens), then named (linkat). Where the system has
// no unnamed files, a file is created under its name instead. With --sync
// the file systems written on are synced at the end (syncfs), as the
// converter does unless told not to.
//
// Prints "creation SECONDS FILES BYTES PROCESSOR" on standard output: the
// timed part only, so that reading the source tree does not count;
// PROCESSOR is the user and system time of that part, in seconds. Exit status 0 when
// every file was made, 1 otherwise, 2 for a wrong command line. Linux and
// other POSIX systems; not built for Windows.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct SourceFile {
  std::size_t directory = 0;  // index into the list of directories
  std::string name;
  std::string bytes;
  timespec time{};
};

struct SourceTree {
  std::vector<fs::path> directories;  // relative to the root, parents first ("" is the root)
  std::vector<SourceFile> files;
};

bool ReadFile(const fs::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool ReadTree(const fs::path& root, SourceTree& tree) {
  tree.directories.push_back(fs::path());
  std::error_code error;
  std::vector<fs::path> files;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    const fs::path relative = it->path().lexically_relative(root);
    if (it->is_directory(error)) {
      tree.directories.push_back(relative);
    } else if (it->is_regular_file(error)) {
      files.push_back(relative);
    }
  }
  if (error) return false;
  // Directory iteration comes parent first, so parents are made first.
  for (const fs::path& relative : files) {
    SourceFile file;
    const fs::path parent = relative.parent_path();
    const auto at = std::find(tree.directories.begin(), tree.directories.end(), parent);
    if (at == tree.directories.end()) return false;
    file.directory = static_cast<std::size_t>(at - tree.directories.begin());
    file.name = relative.filename().string();
    if (!ReadFile(root / relative, file.bytes)) return false;
    struct stat status {};
    if (stat((root / relative).c_str(), &status) != 0) return false;
#if defined(__APPLE__)
    file.time = status.st_mtimespec;
#else
    file.time = status.st_mtim;
#endif
    tree.files.push_back(std::move(file));
  }
  return true;
}

bool WriteAll(int handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(handle, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// One file, as the converter makes it.
bool MakeFile(int directory, const SourceFile& file) {
  int handle = -1;
  bool unnamed = false;
#if defined(__linux__) && defined(O_TMPFILE)
  handle = openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  unnamed = handle >= 0;
#endif
  if (handle < 0) handle = openat(directory, file.name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
  if (handle < 0) return false;
  bool ok = WriteAll(handle, file.bytes);
  const timespec times[2] = {file.time, file.time};
  ok = futimens(handle, times) == 0 && ok;
#if defined(__linux__) && defined(O_TMPFILE) && defined(AT_EMPTY_PATH)
  if (unnamed && ok && linkat(handle, "", directory, file.name.c_str(), AT_EMPTY_PATH) != 0) {
    const std::string proc = "/proc/self/fd/" + std::to_string(handle);
    ok = linkat(AT_FDCWD, proc.c_str(), directory, file.name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }
#else
  (void)unnamed;
#endif
  return close(handle) == 0 && ok;
}

int Usage() {
  std::fputs("usage: creation_floor SOURCE TARGET [--threads 8] [--sync]\n", stderr);
  return 2;
}

// User and system time of the process so far, its threads' included.
double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int Main(int argc, char** argv) {
  std::vector<std::string_view> paths;
  unsigned threads = 8;
  bool syncAtEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--threads" && i + 1 < argc) {
      threads = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
      if (threads == 0 || threads > 256) return Usage();
    } else if (arg == "--sync") {
      syncAtEnd = true;
    } else if (!arg.starts_with("-")) {
      paths.push_back(arg);
    } else {
      return Usage();
    }
  }
  if (paths.size() != 2) return Usage();
  const fs::path source(paths[0]);
  const fs::path target(paths[1]);

  SourceTree tree;
  if (!ReadTree(source, tree)) {
    std::fprintf(stderr, "cannot read the tree %s\n", source.c_str());
    return 1;
  }
  std::uint64_t bytes = 0;
  for (const SourceFile& file : tree.files) bytes += file.bytes.size();

  const double processorBefore = ProcessorSeconds();
  const auto start = std::chrono::steady_clock::now();
  std::vector<int> directories;
  bool ok = true;
  for (const fs::path& relative : tree.directories) {
    const fs::path path = target / relative;
    ok = ok && mkdir(path.c_str(), 0777) == 0;
    const int handle = ok ? open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    ok = ok && handle >= 0;
    directories.push_back(handle);
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{!ok};
  const auto work = [&] {
    for (std::size_t i = next++; !failed && i < tree.files.size(); i = next++) {
      const SourceFile& file = tree.files[i];
      if (!MakeFile(directories[file.directory], file)) failed = true;
    }
  };
  {
    std::vector<std::jthread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  }
#if defined(__linux__)
  if (syncAtEnd && !failed && syncfs(directories.front()) != 0) failed = true;
#else
  if (syncAtEnd) sync();
#endif
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double processor = ProcessorSeconds() - processorBefore;
  for (int handle : directories) {
    if (handle >= 0) close(handle);
  }
  if (failed) {
    std::fprintf(stderr, "could not make every file under %s\n", target.c_str());
    return 1;
  }
  std::printf("creation %.6f %zu %llu %.6f\n", seconds, tree.files.size(), static_cast<unsigned long long>(bytes),
              processor);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Main(argc, argv); }
