// How the platform libraries allocate. Every block comes from here, and a failure goes to the process's
// out-of-memory handler (see <orvane/utils.h>), so no caller of a library ever sees a null block or a
// size that wrapped. Exported by libutils for libbinder; not part of the SDK's headers.
#pragma once

#include <stddef.h>

#include <orvane/utils.h>

namespace orvane::heap {

ORVANE_API void* allocate(size_t bytes);
ORVANE_API void* reallocate(void* block, size_t bytes);
// count * item_size + extra, where it fits a size_t (32 bits on the phone); otherwise no allocation could
// hold it, and the out-of-memory handler is called.
ORVANE_API size_t size_of(size_t count, size_t item_size, size_t extra);
[[noreturn]] ORVANE_API void out_of_memory();

}  // namespace orvane::heap
