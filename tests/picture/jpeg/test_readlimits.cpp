// Files that never end, or never deliver: a decode reads what the picture
// needs and no more, and a cancel reaches it while it reads.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/filename.h"
#include "core/indexerror.h"
#include "core/indexsettings.h"
#include "files/filedescriptor.h"
#include "picture/jpeg/jpegglue.h"
#include "picture/jpeg/jpegreader.h"
#include "picture/thumbnailer.h"
#include "testpictures.h"

using namespace varnello;

namespace {

QString errorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const IndexError &error) {
        return error.message();
    }
    return QString();
}

TestJpegKind kindNamed(const char *name)
{
    for (const TestJpegKind &kind : testJpegKinds()) {
        if (std::strcmp(kind.name, name) == 0)
            return kind;
    }
    ADD_FAILURE() << "no test picture kind " << name;
    return {};
}

// Writes `bytes`, then leaves `holes` bytes of nothing after them (a sparse
// tail that takes no disk). False when the file system stores the holes.
bool writeWithHoles(const QString &path, const std::vector<std::uint8_t> &bytes, off_t holes)
{
    const int fd = ::open(encodeFileName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size())
        && ::ftruncate(fd, off_t(bytes.size()) + holes) == 0;
    struct stat status {};
    const bool sparse = written && ::fstat(fd, &status) == 0 && status.st_blocks * 512 < (off_t(1) << 24);
    ::close(fd);
    return sparse;
}

bool sameImage(const RgbImage &a, const RgbImage &b)
{
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

class ReadLimits : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }
    QString path(const char *name) const { return temp.filePath(QString::fromLatin1(name)); }
    QTemporaryDir temp;
};

} // namespace

// A FIFO would block the open until a writer comes, and a device may never
// end: both are refused at once, naming the file. A folder keeps its text.
TEST_F(ReadLimits, OnlyRegularFilesAreOpened)
{
    const QString fifo = path("fifo.jpg");
    ASSERT_EQ(::mkfifo(encodeFileName(fifo).constData(), 0644), 0);
    const struct
    {
        QString path;
        QString message;
    } cases[] = {
        {fifo, "Cannot open file " + fifo + ": not a regular file"},
        {QStringLiteral("/dev/zero"), QStringLiteral("Cannot open file /dev/zero: not a regular file")},
        {temp.path(), "Cannot open file " + temp.path()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        try {
            openPictureFile(c.path);
            ADD_FAILURE() << "opened";
        } catch (const IndexError &error) {
            EXPECT_EQ(error.message(), c.message);
            EXPECT_EQ(error.filePath(), c.path);
        }
        EXPECT_EQ(errorOf([&] { thumbnailOfFile(c.path, 120); }), c.message);
    }
}

// A picture without its end marker, followed by 8 GB of nothing: the
// thumbnail is the picture's own, made without reading the tail. The
// sampled decode still reads the last row, a progressive one every scan.
TEST_F(ReadLimits, EndlessTailAfterThePictureIsNotRead)
{
    const struct
    {
        const char *kind;
        bool smooth;
    } cases[] = {
        {"ycc 2x2", false}, {"ycc 2x2", true}, {"progressive 2x1", false}, {"progressive 2x1", true},
        {"grey", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.smooth ? " smooth" : " exact"));
        std::vector<std::uint8_t> jpeg = encodeTestJpeg(300, 200, kindNamed(c.kind));
        const QString whole = path("whole.jpg");
        ASSERT_TRUE(writeWithHoles(whole, jpeg, 0));
        ASSERT_EQ(jpeg.end()[-1], 0xD9);
        jpeg.resize(jpeg.size() - 2);
        const QString tailed = path("tailed.jpg");
        if (!writeWithHoles(tailed, jpeg, off_t(8) << 30))
            GTEST_SKIP() << "the temporary folder's file system stores holes";
        ThumbnailOptions options;
        options.smooth = c.smooth;
        const SampledPicture expected = thumbnailOfFile(whole, 120, nullptr, options);
        const SampledPicture got = thumbnailOfFile(tailed, 120, nullptr, options);
        EXPECT_TRUE(sameImage(got.image, expected.image));
    }
}

// Start of image, then 4 GB of nothing: the header read gives up as for a
// file without an image, long before the end.
TEST_F(ReadLimits, StartOfImageThenZerosFailsAsAFileWithoutImage)
{
    const QString zeros = path("zeros.jpg");
    if (!writeWithHoles(zeros, {0xFF, 0xD8}, off_t(4) << 30))
        GTEST_SKIP() << "the temporary folder's file system stores holes";
    EXPECT_EQ(errorOf([&] { thumbnailOfFile(zeros, 120); }), QStringLiteral("JPEG error #50"));
    EXPECT_EQ(errorOf([&] { decodeJpegFile(zeros); }), QStringLiteral("JPEG error #50"));
}

// A decode reading data that keeps coming (here a pipe a writer never stops
// filling) ends once cancelled, with no error; the read loop stops reading.
TEST_F(ReadLimits, CancelReachesADecodeWhileItReads)
{
    std::signal(SIGPIPE, SIG_IGN);
    // A grey picture said to be 16000 x 16000, whose data after its header
    // is all zeros: the decoder would take some 100 MB before the last row.
    std::vector<std::uint8_t> jpeg = encodeTestJpeg(64, 64, kindNamed("grey"));
    std::size_t at = 2;
    std::size_t header = 0;
    while (at + 4 < jpeg.size() && jpeg[at] == 0xFF) {
        const std::size_t length = std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (jpeg[at + 1] == 0xC0 || jpeg[at + 1] == 0xC1) {
            for (const std::size_t field : {at + 5, at + 7}) {
                jpeg[field] = 16000 >> 8;
                jpeg[field + 1] = 16000 & 0xFF;
            }
        }
        at += 2 + length;
        if (jpeg[at - length - 1] == 0xDA) {
            header = at;
            break;
        }
    }
    ASSERT_GT(header, 0u);
    jpeg.resize(header);

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    FileDescriptor readEnd(ends[0]);
    std::atomic<bool> stopWriting = false;
    std::mutex mutex;
    std::condition_variable progressed;
    std::size_t written = 0;
    std::thread writer([&, fd = ends[1]] {
        std::vector<std::uint8_t> block(1 << 16, 0);
        bool first = true;
        while (!stopWriting) {
            const std::vector<std::uint8_t> &bytes = first ? jpeg : block;
            first = false;
            const ssize_t got = ::write(fd, bytes.data(), bytes.size());
            if (got <= 0)
                break;
            {
                std::lock_guard lock(mutex);
                written += std::size_t(got);
            }
            progressed.notify_all();
        }
        ::close(fd);
    });

    std::atomic<bool> cancel = false;
    auto reader = std::make_unique<JpegReader>(std::move(readEnd), QStringLiteral("pipe.jpg"), ThumbnailOptions{});
    ASSERT_EQ(reader->header().width, 16000);
    auto decode = std::async(std::launch::async, [&] {
        return thumbnailOf(*reader, QStringLiteral("pipe.jpg"), 120, &cancel, {});
    });
    std::size_t writtenAtCancel;
    {
        std::unique_lock lock(mutex);
        progressed.wait(lock, [&] { return written > (std::size_t(4) << 20); });
        writtenAtCancel = written;
    }
    cancel = true;
    EXPECT_NO_THROW(decode.get());
    std::size_t writtenAtEnd;
    {
        std::lock_guard lock(mutex);
        writtenAtEnd = written;
    }
    stopWriting = true;
    // Closing the read end ends a write waiting on a full pipe.
    reader.reset();
    writer.join();
    // The pipe holds 64 KiB and the source reads 64 KiB at a time.
    EXPECT_LT(writtenAtEnd, writtenAtCancel + (std::size_t(1) << 20));
}
