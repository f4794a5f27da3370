/*
 * Pins the values a fresh IndexSettings starts with, and the standard colours: their first and
 * last entries and the lookup by name, which ignores case and gives no value for an unknown name.
 */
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

TEST(StandardColors, SixteenColoursByName)
{
    EXPECT_EQ(standardColors.front().value, 0u);
    EXPECT_EQ(standardColors.back().value, 0x00FFFFFFu);
    // Red sits in the low byte and blue in the third: maroon, a half red, is 0x000080, and navy, a
    // half blue, is 0x800000.
    EXPECT_EQ(standardColorByName("maroon"), TColor(0x000080));
    EXPECT_EQ(standardColorByName("NAVY"), TColor(0x800000));
    EXPECT_EQ(standardColorByName("Silver"), TColor(0xC0C0C0));
    EXPECT_EQ(standardColorByName("Fuchsia"), TColor(0xFF00FF));
    EXPECT_FALSE(standardColorByName("orange").has_value());
}
