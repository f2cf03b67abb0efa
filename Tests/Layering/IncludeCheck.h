// Checks every include of the project's own code against the include rules: each #include of a file of
// the C and C++ sources below the rules' top folders, with the file, line and row it breaks.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "Tests/Layering/IncludeRules.h"

namespace korvanite::layering {

struct IncludeViolation {
  enum class Kind {
    includeNotAllowed,  // a project file the including file's row does not allow
    headerBanned,       // a header a row of the second table bans
    fileOutsideRows,    // a source file below no row (line 0)
    missingPath,        // a row's folder or entry that is not in the tree (file and line: the document's)
  };

  Kind kind;
  std::string file;        // relative to the tree
  std::size_t line;        // 1-based
  std::string include;     // as written, with its quotes or angle brackets; the missing path for missingPath
  std::string ruleFolder;  // the row that is broken; empty for fileOutsideRows
  std::size_t ruleLine;    // that row's line in the document

  friend bool operator==(const IncludeViolation&, const IncludeViolation&) = default;
};

struct IncludeReport {
  std::vector<IncludeViolation> violations;  // ordered by file and line
  std::size_t files = 0;                     // source files read
  std::size_t projectIncludes = 0;           // includes that name a file of the project
};

// Reads every C and C++ source below the rules' top folders of root. Throws std::filesystem::filesystem_error
// when a file cannot be read.
IncludeReport checkIncludes(const std::filesystem::path& root, const IncludeRules& rules,
                            const std::string& documentName);

// One line for a person: where, what and which row of the document.
std::string describe(const IncludeViolation& violation, const IncludeRules& rules,
                     const std::string& documentName);

}  // namespace korvanite::layering
