// Output files on disk (common/output_file.h), written behind the
// converter's back.
//
// A file's sink writes through buffers of its own, so that the many small
// pieces of a message cost no call into the C library each. Full buffers,
// and finally the last bytes with the closing, are handed to the writing
// thread (common/write_behind.h): the file is written while the next mail
// is converted. CloseInBackground starts the closing without waiting;
// ClosingEnded tells whether it has ended, and Close waits for it and
// reports what the writing gave. The closing gives the complete file its
// name, or removes it.
//
// A sink may outlive the file system that opened it, and the writing
// thread with it: whichever goes last waits until everything handed over
// is written.
#pragma once

#include <filesystem>
#include <memory>

#include "common/disk_platform.h"
#include "common/output_file.h"
#include "common/write_behind.h"

namespace filcabex {

// The sink of `file`, open for writing under the name `temporary` in
// `temporaryDirectory`; once complete it takes a name of the series of
// `name` in `directory` (the same directory, or another one on the same
// file system). `syncBeforeName`: the closing brings the complete file
// onto the disk before it gives it its name (disk::SyncFile); a file the
// disk does not take fails.
// `lock`, held on the temporary file, is let go once the
// file took its name or was removed.
std::unique_ptr<OutputFile> MakeDiskOutputFile(disk::FileHandle file,
                                               std::shared_ptr<disk::Directory> temporaryDirectory,
                                               std::filesystem::path temporary,
                                               std::shared_ptr<disk::Directory> directory, OutputName name,
                                               std::shared_ptr<WriteBehind> writer, bool syncBeforeName = false,
                                               disk::TemporaryLock lock = {});

}  // namespace filcabex
