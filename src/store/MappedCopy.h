// Reading a data file through a mapping of it: a copy from the mapping
// that another program cut the file short under ends in a bus error, which
// would end the program. The copy here catches it and says so instead.
#pragma once

#include <cstddef>

namespace kvq {

// Copies `size` bytes from `from`, inside a read-only mapping of a file, to
// `to`. False, `to` partly written, when the file no longer holds them.
bool CopyFromMapping(void* to, const void* from, std::size_t size);

}  // namespace kvq
