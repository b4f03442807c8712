#pragma once

#include <string>

namespace nimbra::test {

// Points the XDG folders at a private temporary root before anything reads them, so the process
// defaults store and data folder of every test binary are its own. Returns the root.
std::string preparePrivateTestFolders();
void removePrivateTestFolders(const std::string& root);

}  // namespace nimbra::test
