// selftest: the built-in checks of the console command "--selftest", run without a window in a
// private temporary folder. Main thread. Returns the exit status: 0 when every check held, else 1.
#pragma once

int run_selftest();
