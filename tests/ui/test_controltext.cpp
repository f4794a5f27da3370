/*
 * Checks with tables how control texts become numbers; texts that cannot be used give 0 instead of
 * an error.
 */
#include "controltext.h"

#include <gtest/gtest.h>

TEST(ControlText, SpinTextToInt)
{
    // The whole text must be a number in range: "12a" gives 0, not 12, and 2147483648 gives 0
    // instead of being clamped. The smallest value is written as a difference because its digits
    // alone exceed an int.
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

TEST(ControlText, ThumbSizeTakesFirstThreeCharacters)
{
    // "2000" gives 200, so the cut comes before the conversion.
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

TEST(ControlText, GridCount)
{
    for (int n = 3; n <= 9; ++n)
        EXPECT_EQ(gridCountFromEntry(QString::number(n)), n);
    EXPECT_EQ(gridCountFromEntry(QString()), 0);
}
