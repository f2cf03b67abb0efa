// A strings table: the texts of one table of a localisation folder, kept in the file
// "<table>.json" of the folder as one flat JSON object from key to text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Platform/Bundle/Bundle.h"
#include "Platform/Log/Logger.h"

namespace korvanite::platform {

class StringsTable {
 public:
  StringsTable() = default;

  // Reads the table from the bundle's resource folder. A missing table is empty; so is a table that
  // cannot be read or is not a flat object of texts (that one is logged), so every lookup falls back
  // on the text its caller gives.
  static StringsTable load(const Bundle& bundle, std::string_view table,
                           const LogSink& log = systemLogSink());

  // The text stored under key, or value when the table has none.
  std::string localizedString(const std::string& key, const std::string& value) const;

  std::size_t size() const { return texts_.size(); }

 private:
  std::unordered_map<std::string, std::string> texts_;
};

}  // namespace korvanite::platform
