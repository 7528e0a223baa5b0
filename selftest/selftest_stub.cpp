// Stands in until the checks exist.
#include "core/con.h"
#include "selftest/selftest.h"

int run_selftest() {
  con::print("--selftest: noch nicht verfuegbar\n");
  return 1;
}
