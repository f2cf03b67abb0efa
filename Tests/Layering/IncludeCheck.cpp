/*
 * Checks a source tree's includes against the rules of a "Folder | May include" document.
 * `checkIncludes` first makes sure every folder, entry and ban folder the rules name exists. It
 * then reads each source file under the rules' top folders in sorted order and resolves every
 * `#include` to a tree-relative project file where it can. It records includes a file's row does
 * not allow, banned outside headers and files no row holds. The report counts the files read and
 * the project includes, and lists violations ordered by file and line. `describe` turns one
 * violation into a message naming the rule's row in the document.
 */
#include "Tests/Layering/IncludeCheck.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <tuple>

namespace korvanite::layering {

namespace fs = std::filesystem;

namespace {

// Extensions are compared exactly, so case matters: "x.H" or "x.CPP" is not a source file and is
// never read.
constexpr std::array sourceExtensions{".h", ".hh", ".hpp", ".c", ".cc", ".cpp", ".cxx", ".inl", ".ipp"};

struct Include {
  bool quoted;
  std::string name;
};

std::size_t skipBlanks(std::string_view line, std::size_t at) {
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) {
    ++at;
  }
  return at;
}

// The header a line includes; none for any other line.
std::optional<Include> includeOf(std::string_view line) {
  // Blanks may stand before and after the '#': "  #  include <vector>" gives an unquoted "vector".
  std::size_t at = skipBlanks(line, 0);
  if (at >= line.size() || line[at] != '#') {
    return std::nullopt;
  }
  at = skipBlanks(line, at + 1);
  constexpr std::string_view keyword = "include";
  if (line.substr(at, keyword.size()) != keyword) {
    return std::nullopt;
  }
  at = skipBlanks(line, at + keyword.size());
  if (at >= line.size() || (line[at] != '"' && line[at] != '<')) {
    return std::nullopt;
  }
  const bool quoted = line[at] == '"';
  // The closing mark is searched after the opening one; a line without it yields no include and is
  // not counted.
  const auto close = line.find(quoted ? '"' : '>', at + 1);
  if (close == std::string_view::npos) {
    return std::nullopt;
  }
  return Include{quoted, std::string(line.substr(at + 1, close - at - 1))};
}

std::string normalName(const fs::path& path) {
  return path.lexically_normal().generic_string();
}

bool escapes(const std::string& path) {
  // After lexical normalisation, a path that climbs out of the tree starts with "../" or is "..",
  // and an absolute path starts with '/'.
  return path == ".." || path.rfind("../", 0) == 0 || (!path.empty() && path.front() == '/');
}

bool isFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// The project file an include names, relative to the tree, as the compiler finds it with the tree as
// its include folder: a quoted name next to the including file first. None for a header from outside
// (the standard library, Qt, the system) and for a generated file that is not in the tree.
std::optional<std::string> projectTarget(const fs::path& root, const std::string& file,
                                         const Include& include, const std::vector<std::string>& topFolders) {
  if (include.quoted) {
    // A quoted name is tried beside the including file first: "y.h" included from
    // "Sources/A/x.cpp" becomes "Sources/A/y.h" when that file exists.
    const std::string beside = normalName(fs::path(file).parent_path() / include.name);
    if (!escapes(beside) && isFile(root / beside)) {
      return beside;
    }
  }
  const std::string fromRoot = normalName(include.name);
  if (escapes(fromRoot)) {
    return std::nullopt;
  }
  if (isFile(root / fromRoot)) {
    return fromRoot;
  }
  // A file of a checked folder that is not there (yet) is still the folder's.
  const std::string top = fromRoot.substr(0, fromRoot.find('/'));
  // The name needs a slash, so a bare "gen.h" that is not on disk counts as outside.
  // "Sources/Gen/out.h" counts as the tree's when "Sources" is a top folder of the rules.
  if (fromRoot.find('/') != std::string::npos &&
      std::find(topFolders.begin(), topFolders.end(), top) != topFolders.end()) {
    return fromRoot;
  }
  return std::nullopt;
}

bool isSource(const fs::path& path) {
  const std::string extension = path.extension().string();
  return std::find(sourceExtensions.begin(), sourceExtensions.end(), extension) != sourceExtensions.end();
}

void checkFile(const fs::path& root, const std::string& file, const IncludeRules& rules,
               const std::vector<std::string>& topFolders, IncludeReport& report) {
  // Binary mode keeps a trailing '\r'. includeOf still stops at the closing mark, so CRLF lines
  // parse the same.
  std::ifstream stream(root / file, std::ios::binary);
  if (!stream) {
    throw fs::filesystem_error("cannot read", root / file, std::make_error_code(std::errc::io_error));
  }
  ++report.files;
  const FolderRule* rule = rules.ruleFor(file);
  // A file without a row is still read: its project includes are counted and bans checked, but no
  // allowance is tested because rule stays null.
  if (!rule) {
    report.violations.push_back(
        {IncludeViolation::Kind::fileOutsideRows, file, 0, std::string(), std::string(), 0});
  }
  std::string line;
  std::size_t number = 0;
  while (std::getline(stream, line)) {
    ++number;
    const auto include = includeOf(line);
    if (!include) {
      continue;
    }
    const std::string written = include->quoted ? '"' + include->name + '"' : '<' + include->name + '>';
    if (const auto target = projectTarget(root, file, *include, topFolders)) {
      ++report.projectIncludes;
      if (rule && !rules.allows(*rule, *target)) {
        report.violations.push_back(
            {IncludeViolation::Kind::includeNotAllowed, file, number, written, rule->folder, rule->line});
      }
    } else if (const HeaderBan* ban = rules.banFor(file, include->name)) {
      report.violations.push_back(
          {IncludeViolation::Kind::headerBanned, file, number, written, ban->folder, ban->line});
    }
  }
  // getline stops on end of file as well as on failure; only bad() marks a read error.
  if (stream.bad()) {
    throw fs::filesystem_error("cannot read", root / file, std::make_error_code(std::errc::io_error));
  }
}

void requirePath(const fs::path& root, const std::string& path, bool folderOnly,
                 const std::string& ruleFolder, std::size_t ruleLine, const std::string& documentName,
                 IncludeReport& report) {
  std::error_code error;
  const fs::file_status status = fs::status(root / path, error);
  // Rule and ban folders must be directories, while entries may be files too. A failed status
  // leaves neither true, so it counts as missing.
  if (fs::is_directory(status) || (!folderOnly && fs::is_regular_file(status))) {
    return;
  }
  // The violation points at the rules document, with the rule's line as both its line and its rule
  // line.
  report.violations.push_back(
      {IncludeViolation::Kind::missingPath, documentName, ruleLine, path, ruleFolder, ruleLine});
}

}  // namespace

IncludeReport checkIncludes(const fs::path& root, const IncludeRules& rules,
                            const std::string& documentName) {
  IncludeReport report;
  for (const FolderRule& rule : rules.folderRules()) {
    requirePath(root, rule.folder, true, rule.folder, rule.line, documentName, report);
    for (const std::string& entry : rule.entries) {
      requirePath(root, entry, false, rule.folder, rule.line, documentName, report);
    }
  }
  for (const HeaderBan& ban : rules.headerBans()) {
    requirePath(root, ban.folder, true, ban.folder, ban.line, documentName, report);
  }

  const std::vector<std::string> topFolders = rules.topFolders();
  std::vector<std::string> files;
  for (const std::string& top : topFolders) {
    if (!fs::is_directory(root / top)) {
      continue;
    }
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / top)) {
      if (entry.is_regular_file() && isSource(entry.path())) {
        // Paths are stored relative to the root with forward slashes, the form rules and includes
        // are compared in.
        files.push_back(normalName(entry.path().lexically_relative(root)));
      }
    }
  }
  // Directory iteration order is unspecified; sorting fixes the order files are read and
  // violations found.
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    checkFile(root, file, rules, topFolders, report);
  }
  // Stable, so violations with equal file and line keep the order in which they were found.
  std::stable_sort(report.violations.begin(), report.violations.end(),
                   [](const IncludeViolation& left, const IncludeViolation& right) {
                     return std::tie(left.file, left.line) < std::tie(right.file, right.line);
                   });
  return report;
}

std::string describe(const IncludeViolation& violation, const IncludeRules& rules,
                     const std::string& documentName) {
  const std::string where = violation.file + ":" + std::to_string(violation.line) + ": ";
  const std::string row =
      violation.ruleFolder + " (" + documentName + ":" + std::to_string(violation.ruleLine) + ")";
  switch (violation.kind) {
    case IncludeViolation::Kind::includeNotAllowed: {
      std::string allowed = "its own files";
      // The row is looked up again by its folder; when none is found, only "its own files" is
      // listed.
      if (const FolderRule* rule = rules.ruleFor(violation.ruleFolder)) {
        for (const std::string& entry : rule->entries) {
          allowed += ", " + entry;
        }
      }
      return where + "#include " + violation.include + " is not allowed by the row of " + row +
             ", which allows " + allowed;
    }
    case IncludeViolation::Kind::headerBanned:
      return where + "#include " + violation.include + " is banned by the row of " + row;
    case IncludeViolation::Kind::fileOutsideRows:
      return violation.file + ": no row of the \"Folder | May include\" table of " + documentName +
             " holds this file";
    case IncludeViolation::Kind::missingPath:
      return where + violation.include + " (row of " + violation.ruleFolder + ") is not in the tree";
  }
  // Reached only for a kind value outside the enumerators handled above.
  return where;
}

}  // namespace korvanite::layering
