// A menu's picture is read as drawn only with its surface and text, its rows of text are found as its
// entries, and an entry is read as highlighted only when the highlight fills it, not for its text alone,
// whatever colours the menu draws with.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <string>
#include <vector>

#include "Bench/MenuPicture.h"

namespace korvanite::bench {
namespace {

// Strokes like a line of text's glyphs across most of the width, from top to bottom: a third of the
// columns, or two in five for dense text.
void drawText(QImage& picture, int top, int bottom, const QColor& ink, bool dense = false) {
  QPainter painter(&picture);
  for (int x = 12; x < picture.width() - 40; ++x) {
    if (dense ? x % 5 == 0 || x % 5 == 2 : x % 3 == 0) {
      painter.fillRect(QRect(QPoint(x, top), QPoint(x, bottom)), ink);
    }
  }
}

// A menu of entries, each a row of text given as its top and bottom, framed by a line.
QImage menu(const QColor& surface, const QColor& ink, const std::vector<std::pair<int, int>>& rows) {
  QImage picture(200, 96, QImage::Format_RGB32);
  picture.fill(surface);
  QPainter(&picture).drawRect(0, 0, picture.width() - 1, picture.height() - 1);
  for (const auto& [top, bottom] : rows) {
    drawText(picture, top, bottom, ink);
  }
  return picture;
}

struct Palette {
  const char* name;
  QColor surface;
  QColor ink;
  QColor highlight;
  QColor highlightedInk;
};

void PrintTo(const Palette& palette, std::ostream* out) {
  *out << palette.name;
}

class MenuPictureTest : public ::testing::TestWithParam<Palette> {};

TEST_P(MenuPictureTest, FindsTheEntriesOfADrawnMenu) {
  const Palette& palette = GetParam();
  // The second row's dot above its stem, two rows apart, belongs to it.
  QImage picture = menu(palette.surface, palette.ink, {{10, 22}, {42, 52}, {72, 84}});
  drawText(picture, 38, 39, palette.ink);

  const auto read = MenuPicture::read(picture);

  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(QColor(read->surface()), palette.surface);
  ASSERT_EQ(read->entries().size(), 3u);
  const std::vector<std::pair<int, int>> expected{{10, 22}, {38, 52}, {72, 84}};
  for (std::size_t index = 0; index < expected.size(); ++index) {
    const QRect& entry = read->entries()[index];
    EXPECT_EQ(entry.top(), expected[index].first) << index;
    EXPECT_EQ(entry.bottom(), expected[index].second) << index;
    // The middle of the width, where every entry's highlight lies and the frame does not.
    EXPECT_GT(entry.left(), 3) << index;
    EXPECT_LT(entry.right(), picture.width() - 4) << index;
    EXPECT_LE(entry.left(), picture.width() / 4) << index;
    EXPECT_GE(entry.right(), picture.width() * 3 / 4) << index;
  }
}

TEST_P(MenuPictureTest, TellsAHighlightedEntryFromOneWithText) {
  const Palette& palette = GetParam();
  const auto read = MenuPicture::read(menu(palette.surface, palette.ink, {{10, 22}, {42, 52}}));
  ASSERT_TRUE(read.has_value());
  const QRect probe = MenuPicture::probe(read->entries().front());
  // Around the middle of the text, where the pointer points.
  EXPECT_EQ(probe.center().y(), 16);
  EXPECT_GE(probe.height(), 5);
  EXPECT_EQ(probe.left(), read->entries().front().left());
  EXPECT_EQ(probe.width(), read->entries().front().width());

  for (const bool dense : {false, true}) {
    QImage highlighted = menu(palette.surface, palette.ink, {});
    QPainter(&highlighted).fillRect(QRect(4, 6, 192, 20), palette.highlight);
    drawText(highlighted, 10, 22, palette.highlightedInk, dense);
    QImage plain = menu(palette.surface, palette.ink, {});
    drawText(plain, 10, 22, palette.ink, dense);

    EXPECT_TRUE(read->highlighted(highlighted.copy(probe))) << (dense ? "dense" : "light");
    EXPECT_FALSE(read->highlighted(plain.copy(probe))) << (dense ? "dense" : "light");
  }
  EXPECT_FALSE(read->highlighted(QImage()));
}

INSTANTIATE_TEST_SUITE_P(
    Styles, MenuPictureTest,
    ::testing::Values(
        // The program's light palette: a white surface, the same white as the highlighted text.
        Palette{"WhiteSurface", QColor(255, 255, 255), QColor(29, 29, 31), QColor(0, 122, 255), Qt::white},
        // Qt's own style on a plain menu.
        Palette{"GreySurface", QColor(239, 239, 239), Qt::black, QColor(48, 140, 198), Qt::white},
        Palette{"DarkSurface", QColor(40, 40, 42), QColor(235, 235, 235), QColor(10, 132, 255), Qt::white}),
    [](const ::testing::TestParamInfo<Palette>& info) { return std::string(info.param.name); });

struct NoMenu {
  const char* name;
  QImage picture;
};

void PrintTo(const NoMenu& noMenu, std::ostream* out) {
  *out << noMenu.name;
}

class MenuPictureNotDrawnTest : public ::testing::TestWithParam<NoMenu> {};

TEST_P(MenuPictureNotDrawnTest, IsNoMenu) {
  EXPECT_EQ(MenuPicture::read(GetParam().picture), std::nullopt);
}

QImage filled(const QColor& colour) {
  QImage picture(200, 96, QImage::Format_RGB32);
  picture.fill(colour);
  return picture;
}

// No colour over a quarter of it: what lay under a window that is not drawn yet.
QImage stripes() {
  QImage picture(200, 96, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      picture.setPixel(x, y, qRgb((x % 5) * 60, (x % 5) * 60, (x % 5) * 60));
    }
  }
  return picture;
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, MenuPictureNotDrawnTest,
    ::testing::Values(NoMenu{"Nothing", QImage()}, NoMenu{"Black", filled(Qt::black)},
                      NoMenu{"SurfaceWithoutText", menu(QColor(255, 255, 255), Qt::black, {})},
                      // A few pixels of text, such as a pointer over the surface.
                      NoMenu{"SurfaceWithAStroke",
                             menu(QColor(255, 255, 255), Qt::black, {{10, 12}}).copy(0, 0, 20, 96)},
                      NoMenu{"NoSurface", stripes()}, NoMenu{"TooSmall", filled(Qt::white).copy(0, 0, 6, 6)}),
    [](const ::testing::TestParamInfo<NoMenu>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvanite::bench
