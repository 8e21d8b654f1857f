// How many processors this process may run on, for the worker threads of long runs.
#ifndef INTRO_HOST_PROCESSORS_H_
#define INTRO_HOST_PROCESSORS_H_

namespace intro::host {

// Processors this process may run on (at least 1): its affinity mask, not the
// machine's count.
int UsableProcessors();

}  // namespace intro::host

#endif  // INTRO_HOST_PROCESSORS_H_
