#pragma once

#include <string_view>

namespace nimbra::testing {

// Asks GIO for the named settings store ("memory" or "keyfile") through GSETTINGS_BACKEND, and
// tells whether that is the store GIO uses. GIO reads the variable once, when settings are first
// used in a process, and keeps that store to the end: the tests of one program all ask for the
// same store, and a test that needs another runs in a program of its own. False when an earlier
// test of this program took another store.
bool useGSettingsStore(std::string_view name);

}  // namespace nimbra::testing
