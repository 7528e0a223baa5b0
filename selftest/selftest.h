// selftest: the built-in checks of the console command "--selftest", run without a window in a
// private temporary folder. Main thread. Returns the exit status: 0 when every check held, else 1.
//
// The folder is made from "$TMPDIR/orvl-selftest-XXXXXX" ("/tmp" when TMPDIR is unset or empty);
// when it cannot be made the run prints why and returns 1 without running a check, so it never
// writes into a shared folder. Test seam: with ORVL_SELFTEST_FAIL set to a section heading
// without its colon ("Formate", "Tempo", "Wellenform", ...), the first check of that section is
// reported as failed whatever it measured.
#pragma once

int run_selftest();
