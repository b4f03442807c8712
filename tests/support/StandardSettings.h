#pragma once

namespace nimbra::testing {

// Empties the process's standard settings store, which every test of a program shares: a replace
// hook a test left set (it may hold that test's locals), what a write still pending would bring
// back, the file and the values in memory. Fixtures call it before and after each test, so no
// test reads what another stored.
void resetStandardSettings();

}  // namespace nimbra::testing
