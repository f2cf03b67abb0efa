/*
 * Builds the error for a data file the product resource bundle lacks; its message quotes the
 * file's base name.
 */
#include "Product/ProductResourceError.h"

namespace korvanite {

ProductResourceError ProductResourceError::missing(std::string name) {
  return ProductResourceError(Kind::missing, std::move(name));
}

ProductResourceError::ProductResourceError(Kind kind, std::string name)
    : std::runtime_error("the product resource bundle has no data file \"" + name + "\""),
      kind_(kind),
      name_(std::move(name)) {}

}  // namespace korvanite
