#include "core/indexsettings.h"

#include <gtest/gtest.h>

#include "core/standardcolors.h"

using namespace varnello;

TEST(IndexSettings, StartupValues)
{
    const IndexSettings settings;
    EXPECT_TRUE(settings.directory.isEmpty());
    EXPECT_EQ(settings.indexName, "Index");
    EXPECT_TRUE(settings.indexCaption.isEmpty());
    EXPECT_EQ(settings.thumbSize, 120);
    EXPECT_EQ(settings.thumbsPerRow, 5);
    EXPECT_EQ(settings.thumbRows, 5);
    EXPECT_EQ(settings.backgroundColor, 0x00FFFFFFu);
    EXPECT_EQ(settings.foregroundColor, 0u);
    EXPECT_FALSE(settings.addFrame);
    EXPECT_FALSE(settings.addBorder);
    EXPECT_EQ(settings.horizontalSpace, 25);
    EXPECT_EQ(settings.verticalSpace, 50);
}

TEST(IndexSettings, SpinTextToInt)
{
    const struct {
        const char *text;
        std::int32_t value;
    } cases[] = {
        {"25", 25},
        {"150", 150},
        {"-20", -20},
        {"+7", 7},
        {"007", 7},
        {"0", 0},
        {"", 0},
        {"+", 0},
        {"-", 0},
        {"abc", 0},
        {"12a", 0},
        {" 12", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", 0},
        {"-2147483649", 0},
        {"99999999999999999999", 0},
        {"--5", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(spinTextToInt(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(IndexSettings, ThumbSizeTakesFirstThreeCharacters)
{
    const struct {
        const char *text;
        std::int32_t value;
    } cases[] = {
        {"100 x 100", 100}, {"120 x 120", 120}, {"140 x 140", 140}, {"160 x 160", 160},
        {"180 x 180", 180}, {"200 x 200", 200}, {"2000", 200},      {"", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(thumbSizeFromEntry(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(IndexSettings, GridCount)
{
    for (int n = 3; n <= 9; ++n)
        EXPECT_EQ(gridCountFromEntry(QString::number(n)), n);
    EXPECT_EQ(gridCountFromEntry(QString()), 0);
}

TEST(StandardColors, SixteenColoursByName)
{
    EXPECT_EQ(standardColors.front().value, 0u);
    EXPECT_EQ(standardColors.back().value, 0x00FFFFFFu);
    EXPECT_EQ(standardColorByName("maroon"), TColor(0x000080));
    EXPECT_EQ(standardColorByName("NAVY"), TColor(0x800000));
    EXPECT_EQ(standardColorByName("Silver"), TColor(0xC0C0C0));
    EXPECT_EQ(standardColorByName("Fuchsia"), TColor(0xFF00FF));
    EXPECT_FALSE(standardColorByName("orange").has_value());
}
