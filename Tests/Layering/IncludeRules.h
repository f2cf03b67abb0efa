// The include rules as docs/ARCHITECTURE.md states them, read from its two tables: "Folder | May include"
// (which project files a folder's files may include) and "Folder | Never includes" (headers outside the
// project a folder's files must not include). The document is the rule; this only reads it.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvanite::layering {

// A table that cannot be read; what() is "<document>:<line>: <reason>".
class IncludeRulesError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One row of the first table: the folder's own files and, beyond them, what its entries name.
struct FolderRule {
  std::string folder;                // relative to the tree, without a trailing slash
  std::vector<std::string> entries;  // folders (with everything below them) or single files
  std::size_t line = 0;              // the row's line in the document
};

// One row of the second table: header names matched with `*` standing for any text.
struct HeaderBan {
  std::string folder;
  std::vector<std::string> patterns;  // without the angle brackets
  std::size_t line = 0;
};

class IncludeRules {
 public:
  // Reads both tables of the markdown text; documentName only labels the errors. Throws IncludeRulesError
  // when the first table is missing, either table appears twice, a row is malformed or names a folder a
  // second time.
  static IncludeRules parse(std::string_view markdown, const std::string& documentName);

  const std::vector<FolderRule>& folderRules() const { return folderRules_; }
  const std::vector<HeaderBan>& headerBans() const { return headerBans_; }

  // The row a file or folder belongs to: the longest row folder that holds it. None outside every row.
  const FolderRule* ruleFor(std::string_view path) const;
  // Whether a file of the given row may include the project file at target.
  bool allows(const FolderRule& rule, std::string_view target) const;
  // The first ban of a folder that holds the file and forbids the header, if any.
  const HeaderBan* banFor(std::string_view file, std::string_view header) const;
  // The folders files are looked for in: the first part of every row's folder, each once.
  std::vector<std::string> topFolders() const;

 private:
  std::vector<FolderRule> folderRules_;
  std::vector<HeaderBan> headerBans_;
};

// Whether path is folder itself or lies below it.
bool isWithin(std::string_view path, std::string_view folder);
// Whether a header name matches a pattern in which `*` stands for any text, slashes included.
bool matchesPattern(std::string_view name, std::string_view pattern);

}  // namespace korvanite::layering
