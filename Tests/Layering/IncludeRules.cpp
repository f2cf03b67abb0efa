#include "Tests/Layering/IncludeRules.h"

#include <algorithm>
#include <set>

namespace korvanite::layering {

namespace {

enum class TableKind { none, mayInclude, neverIncludes };

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The cells of a table line "| a | b |"; none when the line is not a table line.
std::optional<std::vector<std::string_view>> cellsOf(std::string_view line) {
  line = trimmed(line);
  if (line.size() < 2 || line.front() != '|' || line.back() != '|') {
    return std::nullopt;
  }
  std::vector<std::string_view> cells;
  line = line.substr(1, line.size() - 2);
  for (;;) {
    const auto bar = line.find('|');
    cells.push_back(trimmed(line.substr(0, bar)));
    if (bar == std::string_view::npos) {
      return cells;
    }
    line.remove_prefix(bar + 1);
  }
}

bool isSeparator(const std::vector<std::string_view>& cells) {
  return std::all_of(cells.begin(), cells.end(), [](std::string_view cell) {
    return !cell.empty() && cell.find_first_not_of("-:") == std::string_view::npos;
  });
}

class Reader {
 public:
  Reader(const std::string& documentName, std::size_t line) : documentName_(documentName), line_(line) {}

  [[noreturn]] void fail(const std::string& reason) const {
    throw IncludeRulesError(documentName_ + ":" + std::to_string(line_) + ": " + reason);
  }

  // "`a`, `b/{c,d}`" as a, b/c, b/d; "—" as nothing.
  std::vector<std::string> list(std::string_view cell) const {
    std::vector<std::string> items;
    if (cell == "—") {
      return items;
    }
    std::string_view rest = cell;
    for (;;) {
      rest = trimmed(rest);
      if (rest.empty() || rest.front() != '`') {
        fail("expected a name in backticks, or — for none, in \"" + std::string(cell) + "\"");
      }
      const auto close = rest.find('`', 1);
      if (close == std::string_view::npos) {
        fail("a backtick is not closed in \"" + std::string(cell) + "\"");
      }
      expand(rest.substr(1, close - 1), items);
      rest = trimmed(rest.substr(close + 1));
      if (rest.empty()) {
        return items;
      }
      if (rest.front() != ',') {
        fail("names are separated by commas in \"" + std::string(cell) + "\"");
      }
      rest.remove_prefix(1);
    }
  }

  // A folder or file of the tree: relative, without "." or ".." parts; a trailing slash is dropped.
  std::string path(std::string text) const {
    if (!text.empty() && text.back() == '/') {
      text.pop_back();
    }
    if (text.empty() || text.front() == '/' || text.front() == '<') {
      fail("\"" + text + "\" is not a folder or file of the tree");
    }
    std::string_view rest = text;
    for (;;) {
      const auto slash = rest.find('/');
      const std::string_view part = rest.substr(0, slash);
      if (part.empty() || part == "." || part == "..") {
        fail("\"" + text + "\" is not a folder or file of the tree");
      }
      if (slash == std::string_view::npos) {
        return text;
      }
      rest.remove_prefix(slash + 1);
    }
  }

  std::string header(const std::string& text) const {
    if (text.size() < 3 || text.front() != '<' || text.back() != '>') {
      fail("\"" + text + "\" is not a header in angle brackets");
    }
    return text.substr(1, text.size() - 2);
  }

 private:
  // One brace group stands for each of its names: "a/{b,c}" is a/b and a/c.
  void expand(std::string_view item, std::vector<std::string>& items) const {
    const auto open = item.find('{');
    if (open == std::string_view::npos) {
      if (item.find('}') != std::string_view::npos) {
        fail("a brace is not opened in \"" + std::string(item) + "\"");
      }
      items.emplace_back(item);
      return;
    }
    const auto close = item.find('}', open);
    if (close == std::string_view::npos || item.find('{', open + 1) < close ||
        item.find_first_of("{}", close + 1) != std::string_view::npos) {
      fail("\"" + std::string(item) + "\" needs exactly one brace group");
    }
    std::string_view names = item.substr(open + 1, close - open - 1);
    for (;;) {
      const auto comma = names.find(',');
      const std::string_view name = names.substr(0, comma);
      if (name.empty()) {
        fail("an empty name in the braces of \"" + std::string(item) + "\"");
      }
      items.push_back(std::string(item.substr(0, open)) + std::string(name) +
                      std::string(item.substr(close + 1)));
      if (comma == std::string_view::npos) {
        return;
      }
      names.remove_prefix(comma + 1);
    }
  }

  const std::string& documentName_;
  std::size_t line_;
};

}  // namespace

bool isWithin(std::string_view path, std::string_view folder) {
  return path.size() >= folder.size() && path.substr(0, folder.size()) == folder &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

bool matchesPattern(std::string_view name, std::string_view pattern) {
  // The classic greedy match: on a mismatch, the last star takes one more character.
  std::size_t at = 0;
  std::size_t from = 0;
  std::size_t star = std::string_view::npos;
  std::size_t starAt = 0;
  while (at < name.size()) {
    if (from < pattern.size() && pattern[from] == '*') {
      star = from++;
      starAt = at;
    } else if (from < pattern.size() && pattern[from] == name[at]) {
      ++from;
      ++at;
    } else if (star != std::string_view::npos) {
      from = star + 1;
      at = ++starAt;
    } else {
      return false;
    }
  }
  while (from < pattern.size() && pattern[from] == '*') {
    ++from;
  }
  return from == pattern.size();
}

IncludeRules IncludeRules::parse(std::string_view markdown, const std::string& documentName) {
  IncludeRules rules;
  TableKind table = TableKind::none;
  std::set<TableKind> seen;
  std::set<std::string> mayIncludeFolders;
  std::set<std::string> neverIncludesFolders;
  bool expectSeparator = false;
  std::size_t number = 0;
  while (!markdown.empty()) {
    const auto end = markdown.find('\n');
    const std::string_view line = markdown.substr(0, end);
    markdown.remove_prefix(end == std::string_view::npos ? markdown.size() : end + 1);
    ++number;
    const Reader reader(documentName, number);
    const auto cells = cellsOf(line);
    if (!cells) {
      if (expectSeparator) {
        reader.fail("the table's heading is not followed by its separator line");
      }
      table = TableKind::none;
      continue;
    }
    if (table == TableKind::none) {
      if (cells->size() != 2 || cells->front() != "Folder" ||
          (cells->back() != "May include" && cells->back() != "Never includes")) {
        continue;
      }
      table = cells->back() == "May include" ? TableKind::mayInclude : TableKind::neverIncludes;
      if (!seen.insert(table).second) {
        reader.fail("a second \"Folder | " + std::string(cells->back()) + "\" table");
      }
      expectSeparator = true;
      continue;
    }
    if (expectSeparator) {
      if (!isSeparator(*cells)) {
        reader.fail("the table's heading is not followed by its separator line");
      }
      expectSeparator = false;
      continue;
    }
    if (cells->size() != 2) {
      reader.fail("a row of the table has " + std::to_string(cells->size()) + " cells instead of 2");
    }
    std::vector<std::string> rowFolders = reader.list(cells->front());
    if (rowFolders.empty()) {
      reader.fail("a row names no folder");
    }
    const std::vector<std::string> items = reader.list(cells->back());
    for (std::string& folder : rowFolders) {
      folder = reader.path(folder);
      std::set<std::string>& folders =
          table == TableKind::mayInclude ? mayIncludeFolders : neverIncludesFolders;
      if (!folders.insert(folder).second) {
        reader.fail("a second row for " + folder);
      }
      if (table == TableKind::mayInclude) {
        FolderRule rule{folder, {}, number};
        for (const std::string& item : items) {
          rule.entries.push_back(reader.path(item));
        }
        rules.folderRules_.push_back(std::move(rule));
      } else {
        HeaderBan ban{folder, {}, number};
        for (const std::string& item : items) {
          ban.patterns.push_back(reader.header(item));
        }
        rules.headerBans_.push_back(std::move(ban));
      }
    }
  }
  if (expectSeparator) {
    Reader(documentName, number).fail("the table's heading is not followed by its separator line");
  }
  if (!seen.contains(TableKind::mayInclude)) {
    throw IncludeRulesError(documentName + ": no \"Folder | May include\" table");
  }
  return rules;
}

const FolderRule* IncludeRules::ruleFor(std::string_view path) const {
  const FolderRule* found = nullptr;
  for (const FolderRule& rule : folderRules_) {
    if (isWithin(path, rule.folder) && (!found || rule.folder.size() > found->folder.size())) {
      found = &rule;
    }
  }
  return found;
}

bool IncludeRules::allows(const FolderRule& rule, std::string_view target) const {
  return ruleFor(target) == &rule ||
         std::any_of(rule.entries.begin(), rule.entries.end(),
                     [&](const std::string& entry) { return isWithin(target, entry); });
}

const HeaderBan* IncludeRules::banFor(std::string_view file, std::string_view header) const {
  for (const HeaderBan& ban : headerBans_) {
    if (isWithin(file, ban.folder) &&
        std::any_of(ban.patterns.begin(), ban.patterns.end(),
                    [&](const std::string& pattern) { return matchesPattern(header, pattern); })) {
      return &ban;
    }
  }
  return nullptr;
}

std::vector<std::string> IncludeRules::topFolders() const {
  std::vector<std::string> tops;
  for (const FolderRule& rule : folderRules_) {
    std::string top = rule.folder.substr(0, rule.folder.find('/'));
    if (std::find(tops.begin(), tops.end(), top) == tops.end()) {
      tops.push_back(std::move(top));
    }
  }
  return tops;
}

}  // namespace korvanite::layering
