#include "Product/ProductResources.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace korvanite {

namespace fs = std::filesystem;

namespace {

// Lives in the product-data code, so its address names the file (program or shared library) that
// carries that code.
class ProductResourceMarker {
 public:
  static const void* address() { return &anchor_; }

 private:
  static const char anchor_;
};

const char ProductResourceMarker::anchor_ = 0;

// A path as it may appear in the one-line message: control characters would break the line.
std::string printable(const fs::path& path) {
  std::string text = path.string();
  for (char& character : text) {
    if (static_cast<unsigned char>(character) < 0x20 || character == 0x7F) {
      character = '?';
    }
  }
  return text;
}

[[noreturn]] void endWithoutProductData(const std::vector<fs::path>& candidateFolders) {
  std::string folders;
  for (const auto& folder : candidateFolders) {
    folders += folders.empty() ? "" : ", ";
    folders += printable(folder);
  }
  if (folders.empty()) {
    folders = "none could be determined";
  }
  const std::string line = "Korvanite: product data missing: " + std::string(kProductBundleName) +
                           " was not found in any of the folders searched (" + folders + ")\n";
  std::fflush(stdout);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  // Ends at once: other threads may still run, and nothing of the process is in a state worth tearing
  // down in order.
  std::_Exit(EXIT_FAILURE);
}

}  // namespace

std::vector<fs::path> productResourceCandidates() {
  std::vector<fs::path> candidates;
  if (const auto codeBundle = platform::Bundle::containing(ProductResourceMarker::address())) {
    if (auto resources = codeBundle->resourcePath()) {
      candidates.push_back(*std::move(resources));
    }
    candidates.push_back(codeBundle->path().parent_path());
  }
  if (const auto mainBundle = platform::Bundle::main()) {
    if (auto resources = mainBundle->resourcePath()) {
      candidates.push_back(*std::move(resources));
    }
  }
  if (const auto program = platform::executablePath()) {
    candidates.push_back(program->parent_path());
  }
  return candidates;
}

std::optional<platform::Bundle> findProductBundle(const std::vector<fs::path>& candidateFolders) {
  for (const auto& folder : candidateFolders) {
    if (auto bundle = platform::Bundle::open(folder / kProductBundleName)) {
      return bundle;
    }
  }
  return std::nullopt;
}

platform::Bundle locateProductBundle(const std::vector<fs::path>& candidateFolders) {
  if (auto bundle = findProductBundle(candidateFolders)) {
    return *std::move(bundle);
  }
  endWithoutProductData(candidateFolders);
}

const platform::Bundle& productResources() {
  // A function-local static is initialised exactly once, also when threads race to the first use.
  static const platform::Bundle bundle = locateProductBundle(productResourceCandidates());
  return bundle;
}

}  // namespace korvanite
