/*
 * Checks that file names survive the trip from bytes to QString and back, whatever the bytes are.
 * decodeFileName makes a string that encodeFileName must reverse exactly, while displayFileName
 * gives a separate form for showing, where damage is visible as U+FFFD. The last test takes the
 * round trip through the disk: scanPictures lists a picture with a Latin-1 name and decodeJpegFile
 * opens it by the listed name.
 */
#include "core/filename.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "files/imagefilelist.h"
#include "picture/jpeg/jpegreader.h"
#include "testsupport.h"
#include "run/picturescan.h"

using namespace varnello;

TEST(FileName, EveryByteStringComesBackExactly)
{
    // Invalid bytes are marked one by one, not once per broken sequence: the two bytes of the cut
    // short \xe2\x82 show as two U+FFFD, the three of the surrogate as three.
    const struct
    {
        QByteArray bytes;
        QString shown; // as drawn and printed
    } cases[] = {
        {"plain.jpg", QStringLiteral("plain.jpg")},
        {"caf\xc3\xa9.jpg", QStringLiteral(u"caf\u00e9.jpg")},
        {"\xf0\x9f\x98\x80.jpg", QStringLiteral(u"\U0001F600.jpg")},
        {"caf\xe9.jpg", QStringLiteral(u"caf\ufffd.jpg")},               // Latin-1
        {"\x80\xbf", QStringLiteral(u"\ufffd\ufffd")},                     // lone continuations
        {"\xc0\xaf", QStringLiteral(u"\ufffd\ufffd")},                     // overlong "/"
        {"\xed\xa0\x80", QStringLiteral(u"\ufffd\ufffd\ufffd")},           // an encoded surrogate
        {"\xf4\x90\x80\x80", QStringLiteral(u"\ufffd\ufffd\ufffd\ufffd")}, // beyond U+10FFFF
        {"\xe2\x82", QStringLiteral(u"\ufffd\ufffd")},                     // cut short
        {"a\xff" "b\xfe", QStringLiteral(u"a\ufffdb\ufffd")},
        {"\xc3\xa9\xe9\xc3\xa9", QStringLiteral(u"\u00e9\ufffd\u00e9")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        const QString name = decodeFileName(c.bytes);
        EXPECT_EQ(encodeFileName(name), c.bytes);
        EXPECT_EQ(displayFileName(name), c.shown);
    }
}

TEST(FileName, TextFromElsewhereEncodesAsUtf8)
{
    EXPECT_EQ(encodeFileName(QStringLiteral(u"\u00e9t\u00e9")), QByteArray("\xc3\xa9t\xc3\xa9"));
    // A lone surrogate no decoded name holds becomes U+FFFD.
    EXPECT_EQ(encodeFileName(QString(QChar(0xD800))), QByteArray("\xef\xbf\xbd"));
}

TEST(FileName, PictureWithALatin1NameIsListedAndOpened)
{
    QTemporaryDir temp;
    // The folder's name holds \xe9 bytes too, so the undecodable part sits in the middle of the
    // path as well as at its end.
    const QByteArray folder = QFile::encodeName(temp.path()) + "/\xe9t\xe9/";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    QFile source(testDataPath(QStringLiteral("hopper.jpg")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    // The POSIX calls take the name's bytes as they are, with no QString in between.
    const int fd = ::open((folder + "caf\xe9.jpg").constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.constData(), std::size_t(bytes.size())), bytes.size());
    ::close(fd);

    ImageFileList list;
    scanPictures(list, decodeFileName(folder));
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(encodeFileName(list.at(0)), folder + "caf\xe9.jpg");
    EXPECT_EQ(decodeJpegFile(list.at(0)).image.width, 128);
    // QTemporaryDir cannot remove what it cannot name.
    ::unlink((folder + "caf\xe9.jpg").constData());
    ::rmdir(folder.constData());
}
