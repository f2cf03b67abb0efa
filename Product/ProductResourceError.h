// The one error of the product data's own making: a data file the product resource bundle lacks.
#pragma once

#include <stdexcept>
#include <string>

namespace korvanite {

class ProductResourceError : public std::runtime_error {
 public:
  enum class Kind { missing };

  // name is the base name of the data file: "product", "ipads" or "update-channels".
  static ProductResourceError missing(std::string name);

  Kind kind() const { return kind_; }
  const std::string& name() const { return name_; }

  friend bool operator==(const ProductResourceError& left, const ProductResourceError& right) {
    return left.kind_ == right.kind_ && left.name_ == right.name_;
  }

 private:
  ProductResourceError(Kind kind, std::string name);
  Kind kind_;
  std::string name_;
};

}  // namespace korvanite
