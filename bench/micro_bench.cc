// Micro-benchmarks of the transfer encodings, the header encoding, the
// body normalization and the mailbox line sinks, in bytes of input per
// second. Writers go to a sink
// that only counts what it is given, so the figures are the encoders' own.
// Takes the usual Google Benchmark flags; after the table it prints the
// 500 MB/s target of the quoted-printable and base64 writers with PASS or
// FAIL (a report: the exit status does not depend on it).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/byte_io.h"
#include "decode/mail_record.h"
#include "mime/mailbox_formats.h"
#include "render/base64.h"
#include "render/body_normalization.h"
#include "render/header_encoding.h"
#include "render/quoted_printable.h"

namespace filcabex::bench {
namespace {

constexpr double kWriterTarget = 500e6;  // bytes of input per second

class CountingSink final : public ByteSink {
 public:
  void Write(std::string_view bytes) override { count += bytes.size(); }
  using ByteSink::Write;
  FileStatus Close() override { return {}; }
  std::uint64_t count = 0;
};

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed * 2 + 1) {}
  std::uint32_t Below(std::uint32_t n) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::uint32_t>(((state_ >> 32) * n) >> 32);
  }

 private:
  std::uint64_t state_;
};

constexpr std::string_view kWords[] = {
    "the", "meeting", "tomorrow", "report", "and", "we", "will", "send", "you", "photos", "Gr\xFC\xDF" "e",
    "K\xF6ln", "sch\xF6n", "M\xFCnchen", "a=b", "50%", "<B>bold</B>", "<FONT SIZE=2>", "http://example.org/?a=1",
    "Freitag", "um", "10", "Uhr"};

std::string_view Word(Random& random) {
  return kWords[random.Below(static_cast<std::uint32_t>(std::size(kWords)))];
}

// Mail text of about `size` bytes: lines of `lo` to `hi` characters closed
// by the given line marks in turn.
std::string Text(std::size_t size, std::uint32_t lo, std::uint32_t hi, std::vector<std::string_view> marks,
                 std::uint64_t seed) {
  Random random(seed);
  std::string text;
  text.reserve(size + hi + 16);
  while (text.size() < size) {
    const std::size_t end = text.size() + lo + random.Below(hi - lo + 1);
    while (text.size() < end) {
      text += Word(random);
      text += ' ';
    }
    text += marks[random.Below(static_cast<std::uint32_t>(marks.size()))];
  }
  return text;
}

std::string RandomBytes(std::size_t size, std::uint64_t seed) {
  Random random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random.Below(256));
  return bytes;
}

void Writer(benchmark::State& state, const std::string& input, void (*write)(std::string_view, ByteSink&)) {
  CountingSink sink;
  for (auto _ : state) {
    write(input, sink);
    benchmark::DoNotOptimize(sink.count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(input.size()));
  state.counters["out/in"] = static_cast<double>(sink.count) /
                             (static_cast<double>(input.size()) * static_cast<double>(state.iterations()));
}

void HeaderValue(benchmark::State& state, const std::string& input) {
  std::string out;
  for (auto _ : state) {
    EncodeHeaderValue(input, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(input.size()));
}

// Normalization makes a new text of the stored one.
template <typename Normalize>
void Normalization(benchmark::State& state, const std::string& input, Normalize normalize) {
  for (auto _ : state) {
    const std::string normalized = normalize(input);
    benchmark::DoNotOptimize(normalized.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(input.size()));
}

// The bytes of a message file as the message writer hands them on, one
// line per write, through a sink that makes mailbox lines of them.
template <typename MailboxSink>
void MailboxLines(benchmark::State& state, const std::string& message) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < message.size();) {
    const std::size_t end = std::min(message.find('\n', start), message.size() - 1) + 1;
    lines.push_back(std::string_view(message).substr(start, end - start));
    start = end;
  }
  CountingSink out;
  MailboxSink sink(out);
  for (auto _ : state) {
    for (std::string_view line : lines) sink.Write(line);
    benchmark::DoNotOptimize(out.count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(message.size()));
}

// Keeps the input rate of each run for the summary after the table.
class RateReporter final : public benchmark::ConsoleReporter {
 public:
  explicit RateReporter(OutputOptions options) : ConsoleReporter(options) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto rate = run.counters.find("bytes_per_second");
      if (run.error_occurred || rate == run.counters.end()) continue;
      // With repetitions the median stands for the name.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      const std::string name = run.run_type == Run::RT_Aggregate ? run.run_name.str() : run.benchmark_name();
      auto known = std::find_if(rates.begin(), rates.end(), [&](const auto& r) { return r.first == name; });
      if (known == rates.end()) {
        rates.emplace_back(name, rate->second.value);
      } else if (run.run_type == Run::RT_Aggregate) {
        known->second = rate->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::vector<std::pair<std::string, double>> rates;  // in the order run
};

int Main(int argc, char** argv) {
  // About 1 MiB of HTML mail text: lines of 20 to 180 characters, some
  // 8-bit letters and "=" signs, CR LF line ends; and one of long
  // paragraphs that must be cut by soft breaks.
  static const std::string htmlText = Text(1 << 20, 20, 180, {"\r\n"}, 1);
  static const std::string longLines = Text(1 << 20, 1500, 3000, {"\r\n"}, 2);
  static const std::string picture16k = RandomBytes(16 * 1024, 3);
  static const std::string picture200k = RandomBytes(200 * 1024, 4);
  static const std::string picture1m = RandomBytes(1 << 20, 5);
  static const std::string addressList =
      "J\xF6rg M\xFCller <joerg@example.org>\r\nanna@example.org\r\nClara Schr\xF6" "der <clara@example.org>\r\n"
      "Bob Brown <bob@example.org>\r\nDieter B\xE4r <dieter@example.org>\r\neve@example.org";
  static const std::string asciiSubject = "Re: The report for the meeting on Friday, with the photos from the holiday";
  static const std::string latinSubject = "Gr\xFC\xDF" "e aus K\xF6ln und M\xFCnchen: sch\xF6ne Fotos vom Urlaub am Stra\xDF" "enrand";
  static const std::string encodedSubject = "=?iso-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?= und mehr\r\n\tzweite Zeile";
  static const std::string htmlBody =
      "<HTML><BODY>" + Text(1 << 20, 20, 180, {"\r\n", "\r\n", "\x7F", "\n", "<BR>\r\n"}, 6) + "</BODY></HTML>";
  static const std::string htmlMail = "<HTML><BODY>" + Text(4000, 20, 180, {"\r\n", "\x7F"}, 7) + "</BODY></HTML>";
  static const std::string plainBody = Text(1 << 20, 20, 76, {"\x7F", "\x7F", "\r\n"}, 8);
  // A message file of about 2 MiB: quoted-printable HTML, a "From " line in
  // every hundred, and a base64 picture.
  static const std::string messageFile = [] {
    std::string text = Text(1 << 20, 20, 180, {"\r\n"}, 9);
    for (std::size_t at = text.find("\r\n"), n = 0; at != std::string::npos; at = text.find("\r\n", at + 2)) {
      if (++n % 100 == 0) text.insert(at + 2, n % 200 == 0 ? ">From here\r\n" : "From there\r\n");
    }
    StringSink file;
    file.Write("From: a@example.org\r\nSubject: x\r\nMIME-Version: 1.0\r\n\r\n");
    WriteQuotedPrintable(text, file);
    WriteBase64(RandomBytes(1 << 20, 10), file);
    return file.Take();
  }();

  benchmark::RegisterBenchmark("WriteQuotedPrintable/html_1MiB",
                               [](benchmark::State& s) { Writer(s, htmlText, WriteQuotedPrintable); });
  benchmark::RegisterBenchmark("WriteQuotedPrintable/long_lines_1MiB",
                               [](benchmark::State& s) { Writer(s, longLines, WriteQuotedPrintable); });
  benchmark::RegisterBenchmark("WriteBase64/16KiB", [](benchmark::State& s) { Writer(s, picture16k, WriteBase64); });
  benchmark::RegisterBenchmark("WriteBase64/200KiB", [](benchmark::State& s) { Writer(s, picture200k, WriteBase64); });
  benchmark::RegisterBenchmark("WriteBase64/1MiB", [](benchmark::State& s) { Writer(s, picture1m, WriteBase64); });
  benchmark::RegisterBenchmark("EncodeHeaderValue/address_list_8bit",
                               [](benchmark::State& s) { HeaderValue(s, addressList); });
  benchmark::RegisterBenchmark("EncodeHeaderValue/subject_ascii",
                               [](benchmark::State& s) { HeaderValue(s, asciiSubject); });
  benchmark::RegisterBenchmark("EncodeHeaderValue/subject_8bit",
                               [](benchmark::State& s) { HeaderValue(s, latinSubject); });
  benchmark::RegisterBenchmark("EncodeHeaderValue/already_encoded",
                               [](benchmark::State& s) { HeaderValue(s, encodedSubject); });
  benchmark::RegisterBenchmark("NormalizeHtmlBody/1MiB", [](benchmark::State& s) {
    NullSink console;
    Normalization(s, htmlBody, [&](std::string_view body) { return NormalizedHtmlText(body, console); });
  });
  benchmark::RegisterBenchmark("NormalizeHtmlBody/mail_4KB", [](benchmark::State& s) {
    NullSink console;
    Normalization(s, htmlMail, [&](std::string_view body) { return NormalizedHtmlText(body, console); });
  });
  benchmark::RegisterBenchmark("NormalizePlainBody/1MiB", [](benchmark::State& s) {
    Normalization(s, plainBody, [](std::string_view body) { return NormalizedPlainText(body); });
  });

  benchmark::RegisterBenchmark("MboxMessageSink/message_2MiB",
                               [](benchmark::State& s) { MailboxLines<MboxMessageSink>(s, messageFile); });
  benchmark::RegisterBenchmark("LfLineEndsSink/message_2MiB",
                               [](benchmark::State& s) { MailboxLines<LfLineEndsSink>(s, messageFile); });

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  RateReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                               : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nInput rates (MB = 10^6 bytes); target for the quoted-printable and base64 writers: >= %.0f MB/s\n",
              kWriterTarget / 1e6);
  for (const auto& [name, rate] : reporter.rates) {
    const bool targeted = name.rfind("WriteQuotedPrintable", 0) == 0 || name.rfind("WriteBase64", 0) == 0;
    std::printf("  %-40s %9.1f MB/s  %s\n", name.c_str(), rate / 1e6,
                targeted ? (rate >= kWriterTarget ? "PASS" : "FAIL") : "");
  }
  return 0;
}

}  // namespace
}  // namespace filcabex::bench

int main(int argc, char** argv) { return filcabex::bench::Main(argc, argv); }
