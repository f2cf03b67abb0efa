#include "Platform/Json/DocumentBuilder.h"

#include <algorithm>
#include <numeric>

namespace korvanite::platform::json {

namespace {

using Members = Json::object_t::Container;

[[noreturn]] void refuse(const std::string& problem) {
  throw DecodingError("", "invalid JSON: " + problem);
}

// Up to this many members, repeated keys are looked for pair by pair, without any allocation.
constexpr std::size_t kSmallObject = 16;

bool mayRepeatKeys(const Members& members) {
  if (members.size() > kSmallObject) {
    return true;
  }
  for (std::size_t first = 0; first < members.size(); ++first) {
    for (std::size_t second = first + 1; second < members.size(); ++second) {
      if (members[first].first == members[second].first) {
        return true;
      }
    }
  }
  return false;
}

// A key that appears more than once keeps its first place and takes its last value, as when each
// value had been assigned to its key in turn. Sorting the positions by key finds the repeats in
// O(n log n) comparisons, with no hash that chosen keys could make collide.
void mergeRepeatedKeys(Members& members) {
  if (!mayRepeatKeys(members)) {
    return;
  }
  std::vector<std::size_t> byKey(members.size());
  std::iota(byKey.begin(), byKey.end(), std::size_t{0});
  // Stable, so that the positions of one key stay in the order of the text.
  std::stable_sort(byKey.begin(), byKey.end(), [&](std::size_t left, std::size_t right) {
    return members[left].first < members[right].first;
  });
  std::vector<bool> repeated(members.size(), false);
  std::size_t repeats = 0;
  for (std::size_t start = 0, end = 0; start < byKey.size(); start = end) {
    end = start + 1;
    while (end < byKey.size() && members[byKey[end]].first == members[byKey[start]].first) {
      repeated[byKey[end]] = true;
      ++end;
    }
    if (end - start > 1) {
      members[byKey[start]].second = std::move(members[byKey[end - 1]].second);
      repeats += end - start - 1;
    }
  }
  if (repeats == 0) {
    return;
  }
  Members kept;
  kept.reserve(members.size() - repeats);
  for (std::size_t index = 0; index < members.size(); ++index) {
    if (!repeated[index]) {
      kept.emplace_back(std::move(members[index]));
    }
  }
  members.swap(kept);
}

}  // namespace

bool DocumentBuilder::binary(Json::binary_t&) {
  refuse("binary data is not JSON");
}

bool DocumentBuilder::start_object(std::size_t) {
  open(Json::object());
  return true;
}

bool DocumentBuilder::key(Json::string_t& key) {
  Members& members = open_.back()->get_ref<Json::object_t&>();
  members.emplace_back(std::move(key), nullptr);
  slot_ = &members.back().second;
  return true;
}

bool DocumentBuilder::end_object() {
  mergeRepeatedKeys(open_.back()->get_ref<Json::object_t&>());
  open_.pop_back();
  return true;
}

bool DocumentBuilder::start_array(std::size_t) {
  open(Json::array());
  return true;
}

bool DocumentBuilder::end_array() {
  open_.pop_back();
  return true;
}

bool DocumentBuilder::parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
  // A syntax error, or a number beyond the range of a double.
  refuse(error.what());
}

void DocumentBuilder::open(Json container) {
  if (open_.size() >= maximumNestingDepth) {
    refuse("nesting deeper than " + std::to_string(maximumNestingDepth) + " levels");
  }
  place(std::move(container));
  open_.push_back(placed_);
}

// Puts a value where the text has it: as the root, at the end of the innermost open array, or as the
// value of the key just read.
bool DocumentBuilder::place(Json value) {
  if (open_.empty()) {
    root_ = std::move(value);
    placed_ = &root_;
  } else if (open_.back()->is_array()) {
    auto& elements = open_.back()->get_ref<Json::array_t&>();
    elements.push_back(std::move(value));
    placed_ = &elements.back();
  } else {
    *slot_ = std::move(value);
    placed_ = slot_;
  }
  return true;
}

}  // namespace korvanite::platform::json
