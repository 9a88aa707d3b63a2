// The program's version and the commit it was built from, for --version.
// The commit is read from git at build time ("unknown" outside a checkout,
// with "-modified" when the tree had changes). Any thread.
#pragma once

namespace vok::cli {

const char* versionNumber();
const char* versionCommit();

}  // namespace vok::cli
