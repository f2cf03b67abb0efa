// The answer of one detection source: that many incoming connections of this user, surely none, or
// cannot tell. Unknown never switches the display.
#pragma once

#include <cstdint>
#include <ostream>

namespace korvanite {

class RemoteSourceState {
 public:
  enum class Kind { active, inactive, unknown };

  static RemoteSourceState active(std::int64_t count) { return RemoteSourceState(Kind::active, count); }
  static RemoteSourceState inactive() { return RemoteSourceState(Kind::inactive, 0); }
  static RemoteSourceState unknown() { return RemoteSourceState(Kind::unknown, 0); }

  Kind kind() const { return kind_; }
  // The number of connections of an active state; 0 otherwise.
  std::int64_t count() const { return count_; }

  friend bool operator==(const RemoteSourceState&, const RemoteSourceState&) = default;
  friend std::ostream& operator<<(std::ostream& out, const RemoteSourceState& state);

 private:
  RemoteSourceState(Kind kind, std::int64_t count) : kind_(kind), count_(count) {}

  Kind kind_;
  std::int64_t count_;
};

}  // namespace korvanite
