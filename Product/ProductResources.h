// Where the product data lives: the resource bundle "Korvanite_ProductCore.bundle", which ships
// beside the programs.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "Platform/Bundle/Bundle.h"

namespace korvanite {

inline constexpr std::string_view kProductBundleName = "Korvanite_ProductCore.bundle";

// The product resource bundle of this process. Located on first use (safe against concurrent first
// use) and kept for the process's lifetime. A process without product data cannot go on: when no
// candidate folder holds the bundle, it ends with one line on standard error and exit status 1.
const platform::Bundle& productResources();

// The folders that may hold the product resource bundle, in the order they are tried:
//   1. the resource folder of the bundle that holds the product-data code;
//   2. the folder that contains that bundle;
//   3. the resource folder of the process's main bundle;
//   4. the folder of the program's own file (from /proc/self/exe, never from argv[0]).
// A folder that cannot be determined is left out.
std::vector<std::filesystem::path> productResourceCandidates();

// The product resource bundle in the first of the folders that holds one.
std::optional<platform::Bundle> findProductBundle(const std::vector<std::filesystem::path>& candidateFolders);

// findProductBundle, or the end of the process with the line that names the folders searched.
platform::Bundle locateProductBundle(const std::vector<std::filesystem::path>& candidateFolders);

}  // namespace korvanite
