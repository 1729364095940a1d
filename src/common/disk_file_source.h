// Reading a file on disk: the byte source the store is read through.
//
// The source reads through a buffer of its own and hands values out from
// it where they lie there (ByteSource::ReadView); it owns the file.
#pragma once

#include <memory>

#include "common/byte_io.h"
#include "common/disk_platform.h"

namespace filcabex {

std::unique_ptr<ByteSource> MakeDiskFileSource(disk::FileHandle file);

}  // namespace filcabex
