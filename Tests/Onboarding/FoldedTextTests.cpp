// The search comparison of the model picker: case and diacritics do not count, everything else does.
#include <gtest/gtest.h>

#include "Sources/Korvanite/WindowModule/Onboarding/FoldedText.h"

namespace korvanite {
namespace {

TEST(FoldedTextTest, ContainmentIgnoresCaseAndDiacriticsOnly) {
  struct Case {
    const char* text;
    const char* search;
    bool contained;
  };
  const Case cases[] = {
      {"iPad Air 11-inch (M2)", "ipad air", true},
      {"iPad Air 11-inch (M2)", "IPAD AIR", true},
      {"iPad Café Édition", "cafe edition", true},
      {"iPad Cafe Edition", "CAFÉ ÉDITION", true},
      {"Première", "premiere", true},
      // Decomposed input (e followed by a combining acute accent) finds the composed letter.
      {"Premi\xC3\xA8re", "Premie\xCC\x80re", true},
      {"ﬁnal", "fi", true},
      {"iPad Pro 12,9\" (6. Generation)", "12,9\"", true},
      {"iPad Pro 13-inch (M4)", "m5", false},
      {"iPad mini", " ", true},
      {"iPadmini", " ", false},
      {"iPad", "", true},
      {"", "a", false},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(FoldedText::contains(QString::fromUtf8(each.text), QString::fromUtf8(each.search)),
              each.contained)
        << each.text << " / " << each.search;
  }
}

}  // namespace
}  // namespace korvanite
