// Prints the product resource bundle this program finds, then the candidate folders, one per line.
#include <cstdio>

#include "Product/ProductResources.h"

int main() {
  const auto& bundle = korvanite::productResources();
  std::printf("%s\n", bundle.path().c_str());
  for (const auto& folder : korvanite::productResourceCandidates()) {
    std::printf("%s\n", folder.c_str());
  }
  return 0;
}
