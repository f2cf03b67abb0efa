// A folder that takes in the temporary folders of a death test's child. A "threadsafe" death test runs
// the whole test again in a new process, fixture included, and that process dies before any of its
// clean-up runs. While this object lives, TMPDIR names a folder of the parent, so every temporary
// folder the child makes lands inside it and is removed with it by the parent.
//
// Declare it before the death assertion (in a fixture test, anywhere in the test body: the child starts
// only at the assertion, so its fixture already sees the changed TMPDIR).
#pragma once

#include "Tests/Support/ScopedFileSystem.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite::testsupport {

class DeathTestFolder {
 public:
  DeathTestFolder() : environment_("TMPDIR", folder_.path().string()) {}
  DeathTestFolder(const DeathTestFolder&) = delete;
  DeathTestFolder& operator=(const DeathTestFolder&) = delete;

 private:
  // Members end in reverse order: TMPDIR is put back before the folder goes.
  TemporaryFolder folder_;
  korvanite::testing::ScopedEnvironment environment_;
};

}  // namespace korvanite::testsupport
