// doc_readback: reads the two planar blocks of a spill file back into channels. The channels of
// long audio are made ready and filled by several threads at once, since a fresh channel's page
// faults and the copy out of the page cache, not the disk, bound a read-back on most machines.
// Threads: called on the editing thread; the helper threads it starts end before it returns.
// Units: frames per channel, file offsets in bytes.
// Failure: false, with the channels in an unspecified state, on a short read or a block of
// another shape than expected; std::bad_alloc reaches the caller.
#pragma once

#include "core/doc.h"

namespace doc {

// Reads a file of two blocks (each a uint64 channel count, then per channel a uint64 frame count
// and its float samples) whose shapes must be first and second.
bool read_blocks(int fd, const BlockShape& first, const BlockShape& second, Channels* a, Channels* b);

}  // namespace doc
