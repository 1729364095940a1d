// Writes a store file record by record, for stores far larger than one
// should build in memory.
//
// Open writes the header area, a MainTOC with room for a fixed number of
// mail records and the mailbox-name record; Add appends one whole record
// ("RS" 0 0, size, data) and notes its offset; Close fills the noted offsets
// into the MainTOC (entries of records never added stay 0) and closes the
// file. Each returns false once anything could not be written, also when
// the file would outgrow what 32-bit offsets reach or more records are
// added than Open made room for; a failed stream stays failed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace filcabex::bench {

class StoreStream {
 public:
  bool Open(const std::string& path, std::int32_t mailRecords, std::string_view mailboxName);
  bool Add(std::string_view recordBytes);
  bool Close();
  // Bytes written so far.
  std::uint64_t Size() const { return position_; }

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  bool Put(std::string_view bytes);

  std::vector<char> buffer_;  // outlives file_, which uses it
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::vector<std::int32_t> offsets_;  // per MainTOC item
  std::size_t nextItem_ = 0;
  std::uint64_t position_ = 0;
  bool ok_ = false;
};

}  // namespace filcabex::bench
