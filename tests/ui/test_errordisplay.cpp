/*
 * Checks the wording of error messages and the boxes that carry them. There are two rules for the
 * closing dot: withClosingDot, whose effect shows in the boxes of showError, leaves several kinds
 * of ending alone, while applicationErrorText spares only a full stop. Most tests compare plain
 * strings; the one that shows boxes reads them back from a CapturedBoxes object.
 */
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include <QApplication>
#include <QWidget>

#include "errordisplay.h"
#include "core/indexerror.h"
#include "uitestsupport.h"

using namespace varnello;

namespace {

// Both texts are UTF-8, the message before and after the dot is decided on.
struct DotCase
{
    const char *message;
    const char *shown;
};

TEST(ClosingDot, FollowsTheLastCharacter)
{
    // Stops, exclamation marks, commas, dashes, quotes, closing brackets and blanks stay last;
    // "?", ":" and "/" still get a dot, and an empty message stays empty. Letters outside ASCII
    // count as letters, and so does an emoji, which takes two QChars. Some literals are split
    // before "e" because a hex escape would swallow it as one more digit.
    const DotCase cases[] = {
        {"", ""},
        {"Cannot open file /tmp/photos/a.jpg", "Cannot open file /tmp/photos/a.jpg."},
        {"JPEG error #52", "JPEG error #52."},
        {"Already a sentence.", "Already a sentence."},
        {"Stop!", "Stop!"},
        {"Out of memory (while expanding)", "Out of memory (while expanding)"},
        {"a list,", "a list,"},
        {"a dash -", "a dash -"},
        {"ends in a quote \"", "ends in a quote \""},
        {"ends in an apostrophe '", "ends in an apostrophe '"},
        {"ends in a blank ", "ends in a blank "},
        {"ends in a tab\t", "ends in a tab\t"},
        {"What now?", "What now?."},
        {"ratio 4:", "ratio 4:."},
        {"path /", "path /."},
        {"Bildgr\xc3\xb6\xc3\x9f" "e", "Bildgr\xc3\xb6\xc3\x9f" "e."},
        {"Stra\xc3\x9f" "e \xc3\xa9", "Stra\xc3\x9f" "e \xc3\xa9."},
        {"\xe5\x86\x99\xe7\x9c\x9f", "\xe5\x86\x99\xe7\x9c\x9f."},
        {"emoji \xf0\x9f\x98\x80", "emoji \xf0\x9f\x98\x80."},
    };
    for (const DotCase &c : cases) {
        EXPECT_EQ(withClosingDot(QString::fromUtf8(c.message)).toStdString(), std::string(c.shown))
            << "message: \"" << c.message << "\"";
    }
}

TEST(ErrorDisplay, ShowsAStopBoxCaptionedWithTheApplicationNameOverItsOwner)
{
    CapturedBoxes captured;
    QWidget owner;
    showError(&owner, IndexError(QStringLiteral("JPEG error #41")));
    // A null text still brings up a box, with no dot added.
    showError(nullptr, QString());
    ASSERT_EQ(captured.boxes.size(), 2u);
    EXPECT_EQ(captured.boxes[0].owner, &owner);
    EXPECT_EQ(captured.boxes[1].owner, nullptr);
    EXPECT_EQ(captured.boxes[0].caption, QStringLiteral("Varnello"));
    EXPECT_EQ(captured.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(captured.boxes[0].text, QStringLiteral("JPEG error #41."));
    EXPECT_EQ(captured.boxes[1].caption, QStringLiteral("Varnello"));
    EXPECT_EQ(captured.boxes[1].text, QString());
}

// The message with "%1" looks like a place marker of QString::arg; filling in another value after
// the message would alter it.
TEST(ApplicationError, NamesClassModuleAddressAndMessage)
{
    // Only printed, never read through, so any number will do.
    const void *address = reinterpret_cast<const void *>(quintptr(0x4A2F10));
    const QString withoutDot = applicationErrorText(QStringLiteral("IndexError"),
                                                    QStringLiteral("varnello"), address,
                                                    QStringLiteral("Cannot create window"));
    EXPECT_TRUE(withoutDot.startsWith(QStringLiteral("Exception IndexError in module varnello at ")));
    // Compares just the end of the address, in capitals, so a prefix or leading zeros before
    // 4A2F10 do not matter.
    EXPECT_TRUE(withoutDot.endsWith(QStringLiteral("4A2F10.\nCannot create window.")))
        << withoutDot.toStdString();

    // Only a full stop counts as an ending here; "!" still gets one.
    EXPECT_TRUE(applicationErrorText(QStringLiteral("E"), QStringLiteral("m"), address,
                                     QStringLiteral("Done."))
                    .endsWith(QStringLiteral("\nDone.")));
    EXPECT_TRUE(applicationErrorText(QStringLiteral("E"), QStringLiteral("m"), address,
                                     QStringLiteral("Stop!"))
                    .endsWith(QStringLiteral("\nStop!.")));
    // A message with % signs is taken as it is.
    EXPECT_TRUE(applicationErrorText(QStringLiteral("E"), QStringLiteral("m"), address,
                                     QStringLiteral("100% %1 full"))
                    .endsWith(QStringLiteral("\n100% %1 full.")));
}

// A raw typeid name would fail here: GCC gives St9bad_alloc for std::bad_alloc.
TEST(ApplicationError, ReadableClassNames)
{
    EXPECT_EQ(exceptionClassName(IndexError(QStringLiteral("x"))), QStringLiteral("IndexError"));
    EXPECT_EQ(exceptionClassName(std::bad_alloc()), QStringLiteral("std::bad_alloc"));
    EXPECT_EQ(exceptionClassName(std::runtime_error("x")), QStringLiteral("std::runtime_error"));
}

} // namespace
