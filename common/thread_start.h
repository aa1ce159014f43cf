// How many threads a team can have: a system out of threads or memory
// starts fewer than asked, and a team whose threads cannot start ends the
// OpenMP runtime's program on the spot. So before a team larger than any
// so far, its threads are started and ended once here; where some cannot
// start, the program says so in one line and its teams have no more than
// started from then on.
#pragma once

// wanted (>= 1), or fewer where not that many threads could start (the
// calling thread counts as one).
int startable_threads(int wanted);
