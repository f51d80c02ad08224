// Worker threads behind the row-job interface for a face that has no host to lend its own:
// iterate_generic over a fixed set of threads, the calling thread taking the first share.
#pragma once

#include <cstdint>

#include "host_interface/ae_suites.h"

namespace lustrovia::web {

// Starts `threads` - 1 worker threads (the calling thread is the first) and returns the suite
// whose iterate_generic runs on them, or null for fewer than two threads, when every job runs
// on the calling thread. Called again, it stops the previous threads first. Not for calling
// while a set of jobs runs.
const PF_Iterate8Suite1* StartRowThreads(int32_t threads);

// The thread count the suite of the last StartRowThreads runs on (1 when it returned null).
int32_t RowThreadCount();

}  // namespace lustrovia::web
