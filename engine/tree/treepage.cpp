/*
 * Builds the front page of a whole tree and the part files through which separately run shards
 * pass on their folders' results. treePartText() renders one shard's folders as JSON Lines;
 * readTreePart() and readTreeParts() turn such files back into folders, the latter also working
 * out which parts are still missing. treePageText() takes folders and missing numbers and makes
 * the HTML. Both texts are built in memory and returned, and the two sides of the part format
 * share the same mark, state words and file name pattern.
 */
#include "tree/treepage.h"

#include <algorithm>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "core/filename.h"
#include "core/indexsettings.h"
#include "files/filedescriptor.h"
#include "files/heldfolder.h"
#include "layout/sheetlayout.h"
#include "output/htmlpage.h"
#include "run/indexrun.h"
#include "run/printrun.h"

namespace varnello {

namespace {

// treePartText() begins with exactly these bytes and partFolders() knows a part by them, so a
// change here makes existing parts unreadable.
const QByteArray partMark = QByteArrayLiteral("{\"varnello-tree-part\":");
// Bounds the memory one part can take, at 64 MiB; a larger file is treated as no part at all.
constexpr qsizetype maxPartBytes = qsizetype(64) << 20;
// The first sheet on the front page: this wide, its height in proportion.
constexpr std::int32_t smallSheetWidth = 200;

// These words are stored in part files as well as shown on the page, so rewording one changes how
// parts already on disk are read. NotMade leaves the switch for the last return.
const char *stateName(TreePageFolder::State state)
{
    switch (state) {
    case TreePageFolder::State::Made: return "made";
    case TreePageFolder::State::UpToDate: return "up to date";
    case TreePageFolder::State::Failed: return "failed";
    case TreePageFolder::State::NotMade: break;
    }
    return "not made";
}

// Compares with stateName() itself, so writing and reading cannot drift apart. A missing or
// unknown word becomes NotMade, which gets no link on the page.
TreePageFolder::State stateNamed(const QString &name)
{
    for (const auto state : {TreePageFolder::State::Made, TreePageFolder::State::UpToDate,
                             TreePageFolder::State::Failed}) {
        if (name == QLatin1String(stateName(state)))
            return state;
    }
    return TreePageFolder::State::NotMade;
}

// "a/b" + "/" + name, percent-encoded; the top folder's name alone.
QByteArray linkInto(const QString &relativePath, const QString &name)
{
    // The slash is added only below the top: "a/b" and "x.html" give "a/b/x.html", while an empty
    // path gives "x.html". A leading slash there would point at the root of the site instead of
    // beside the page.
    return percentEncodedPath(relativePath.isEmpty() ? name : relativePath + u'/' + name);
}

// The folders of the part open at `file`; nothing when it is not a
// regular file of ours.
std::optional<std::vector<TreePageFolder>> partFolders(const FileDescriptor &file)
{
    // Type and size are asked of the open descriptor, so they belong to the file that is then
    // read, whatever happens to its name meanwhile.
    struct stat status;
    if (!file.isOpen() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)
        || status.st_size > maxPartBytes)
        return std::nullopt;
    QByteArray text(qsizetype(status.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    // One read may return less than asked for, hence the loop. It stops at the size taken above
    // even if the file has grown, and the truncation drops the uninitialized tail if the file has
    // shrunk.
    while (got < text.size()) {
        const ssize_t n = ::read(file.get(), text.data() + got, std::size_t(text.size() - got));
        if (n <= 0)
            break;
        got += n;
    }
    text.truncate(got);
    if (!text.startsWith(partMark))
        return std::nullopt;
    std::vector<TreePageFolder> folders;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QJsonObject line = QJsonDocument::fromJson(lines.at(i)).object();
        if (line.isEmpty())
            continue;
        TreePageFolder folder;
        // The hexadecimal form is the one read back, because it carries the name's exact bytes:
        // "612f62" is "a/b". The "path" field is not used here.
        folder.relativePath =
            decodeFileName(QByteArray::fromHex(line.value(QStringLiteral("path_bytes")).toString().toLatin1()));
        folder.pictures = line.value(QStringLiteral("pictures")).toInteger();
        folder.state = stateNamed(line.value(QStringLiteral("state")).toString());
        folder.error = line.value(QStringLiteral("error")).toString();
        folders.push_back(std::move(folder));
    }
    return folders;
}

// K of a part's name "index.part-K-of-N.jsonl" of this `count`, spelt as
// treePartFileName spells it; nothing for any other name.
std::optional<std::int32_t> partIndex(const char *name, std::int32_t count)
{
    const QByteArray text(name);
    const QByteArray prefix = "index.part-";
    // The count is part of the tail, so parts of a differently cut tree are left out: for count 8,
    // "index.part-3-of-8.jsonl" matches and "index.part-3-of-16.jsonl" does not.
    const QByteArray tail = "-of-" + QByteArray::number(count) + ".jsonl";
    if (!text.startsWith(prefix) || !text.endsWith(tail))
        return std::nullopt;
    // Prefix and tail may share a dash, as in "index.part-of-8.jsonl", where the length comes to
    // -1. mid() then returns everything after the prefix, "of-8.jsonl", which the length test
    // below refuses.
    const QByteArray digits = text.mid(prefix.size(), text.size() - prefix.size() - tail.size());
    // Six digits are enough for maxShardCount, and a leading zero is refused because
    // treePartFileName() writes none.
    if (digits.isEmpty() || digits.size() > 6 || digits.startsWith('0'))
        return std::nullopt;
    bool ok = false;
    const int index = digits.toInt(&ok);
    if (!ok || index < 1 || index > count)
        return std::nullopt;
    return index;
}

} // namespace

// partIndex() takes this name apart again, so the two must change together.
QString treePartFileName(const Shard &shard)
{
    return QStringLiteral("index.part-%1-of-%2.jsonl").arg(shard.index).arg(shard.count);
}

QByteArray treePartText(const Shard &shard, const std::vector<TreePageFolder> &folders)
{
    QByteArray text = partMark + "1,\"shard\":\"" + QByteArray::number(shard.index) + '/'
                      + QByteArray::number(shard.count) + "\"}\n";
    for (const TreePageFolder &folder : folders) {
        QJsonObject line{{QStringLiteral("path"), displayFileName(folder.relativePath)},
                         {QStringLiteral("path_bytes"),
                          QString::fromLatin1(encodeFileName(folder.relativePath).toHex())},
                         {QStringLiteral("pictures"), qint64(folder.pictures)},
                         {QStringLiteral("state"), QLatin1String(stateName(folder.state))}};
        if (!folder.error.isEmpty())
            line.insert(QStringLiteral("error"), folder.error);
        // Compact JSON escapes line breaks inside strings, so an error text of several lines still
        // fills one line here. partFolders() depends on that when it splits at newlines.
        text += QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    }
    return text;
}

// A file that cannot be opened is not told apart from one that is no part: both give nothing.
std::optional<std::vector<TreePageFolder>> readTreePart(const QString &path)
{
    // Never through a link, never waiting on a named pipe.
    return partFolders(
        FileDescriptor(openAt(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)));
}

// Lists the folder first and opens only names that fit, instead of trying every number up to
// count, which may be 100000. The set puts the indexes in ascending order, so the parts are read
// in the same order however the folder lists them.
TreeParts readTreeParts(int folder, std::int32_t count)
{
    std::set<std::int32_t> found;
    // closedir() closes the descriptor that fdopendir() took over, so it gets a duplicate and the
    // caller's stays open. Both share one read position, which an earlier listing may have moved;
    // hence the rewind. If either call fails, nothing is found and all parts count as missing.
    if (const int listed = ::fcntl(folder, F_DUPFD_CLOEXEC, 0); listed >= 0) {
        DIR *directory = ::fdopendir(listed);
        if (!directory) {
            ::close(listed);
        } else {
            // The listing starts where the descriptor stands: at the start.
            ::rewinddir(directory);
            while (const dirent *entry = ::readdir(directory)) {
                if (const auto index = partIndex(entry->d_name, count))
                    found.insert(*index);
            }
            ::closedir(directory);
        }
    }
    TreeParts parts;
    std::set<std::int32_t> present;
    for (const std::int32_t index : found) {
        const QString name = treePartFileName({index, count});
        auto read = partFolders(FileDescriptor(
            ::openat(folder, encodeFileName(name).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)));
        // A name that was listed but cannot be read as a part stays out of the present set and is
        // reported as missing.
        if (!read)
            continue;
        present.insert(index);
        parts.folders.insert(parts.folders.end(), std::make_move_iterator(read->begin()),
                             std::make_move_iterator(read->end()));
    }
    // The first missing ones, looking at no more numbers than the parts
    // there are and those listed.
    for (std::int32_t index = 1; index <= count && std::int32_t(parts.missing.size()) < shownMissingParts; ++index) {
        if (!present.contains(index))
            parts.missing.push_back(index);
    }
    // What the capped list leaves out. With 10 parts, 7 present and all 3 gaps listed, this is 0;
    // it rises above 0 only when there are more gaps than shownMissingParts.
    parts.moreMissing = count - std::int32_t(present.size()) - std::int32_t(parts.missing.size());
    return parts;
}

QByteArray treePageText(const QString &title, std::vector<TreePageFolder> folders, const IndexSettings &settings,
                        const RunOptions &options, const std::vector<std::int32_t> &missingParts,
                        std::int32_t moreMissing)
{
    // Sorting by encoded bytes gives the same page in whatever order the folders arrive,
    // independent of locale. The top folder's empty path comes first.
    std::sort(folders.begin(), folders.end(), [](const TreePageFolder &a, const TreePageFolder &b) {
        return encodeFileName(a.relativePath) < encodeFileName(b.relativePath);
    });
    const QString pageName = htmlPageFileName(settings.indexName);
    IndexSettings named = settings;
    // linkInto() puts each folder's own relative path before the sheet's name, so the directory
    // from the settings must not come along.
    named.directory.clear();
    const QString firstSheet = sheetFileName(named, 1, options.format);
    const bool images = sheetFormatEntry(options.format).onePerSheet();
    const LayoutSettings layout = runLayoutSettings(settings, options);
    // A printed page is the paper's shape whatever the folder holds.
    std::optional<PrintGeometry> printed;
    if (options.print)
        printed = runPrintGeometry(settings, options);
    qsizetype pictures = 0;
    // Folders that failed or are not made count in this total too.
    for (const TreePageFolder &folder : folders)
        pictures += folder.pictures;

    const QByteArray heading = htmlEscaped(title).toUtf8();
    QByteArray text = htmlPageMark;
    text += "<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"generator\" content=\"Varnello\">\n"
            "<title>" + heading + "</title>\n"
            "<style>body{font-family:sans-serif;margin:8px}ul{list-style:none;padding:0}"
            "li{margin:0 0 12px}img{display:block;border:1px solid #888}.failed{color:#a00}</style>\n"
            "</head>\n<body>\n<h1>" + heading + "</h1>\n<p>"
            + QByteArray::number(qlonglong(folders.size())) + (folders.size() == 1 ? " folder, " : " folders, ")
            + QByteArray::number(qlonglong(pictures)) + (pictures == 1 ? " picture" : " pictures") + "</p>\n";
    for (const std::int32_t part : missingParts) {
        text += "<p>Part " + QByteArray::number(part) + " of the tree is not made yet.</p>\n";
    }
    if (moreMissing > 0) {
        text += "<p>" + QByteArray::number(moreMissing)
                + (moreMissing == 1 ? " more part of the tree is" : " more parts of the tree are") + " not made yet.</p>\n";
    }
    text += "<ul>\n";
    for (const TreePageFolder &folder : folders) {
        // The top folder has an empty relative path and is shown as ".".
        const QByteArray name = htmlEscaped(folder.relativePath.isEmpty() ? QStringLiteral(".")
                                                                          : folder.relativePath).toUtf8();
        const QByteArray count = QByteArray::number(qlonglong(folder.pictures))
                                 + (folder.pictures == 1 ? " picture" : " pictures");
        const bool linked = folder.state == TreePageFolder::State::Made
                            || folder.state == TreePageFolder::State::UpToDate;
        // A folder in any other state gets its reason in place of a link, since its page may not
        // exist.
        if (!linked) {
            QByteArray why = stateName(folder.state);
            if (!folder.error.isEmpty())
                why += ": " + htmlEscaped(folder.error).toUtf8();
            text += "<li class=\"failed\">" + name + ", " + count + ", " + why + "</li>\n";
            continue;
        }
        text += "<li><a href=\"" + linkInto(folder.relativePath, pageName) + "\">";
        if (images && folder.pictures > 0) {
            std::int64_t width = 0;
            std::int64_t height = 0;
            if (printed) {
                width = printed->pageWidth;
                height = printed->pageHeight;
            } else {
                // The shape is worked out from the number of pictures, without opening the sheet.
                // The cap of 1 << 30 keeps the narrowing to 32 bits from overflowing.
                const SheetGeometry geometry =
                    sheetGeometry(layout, std::int32_t(std::min<qsizetype>(folder.pictures, 1 << 30)));
                width = geometry.sheetWidth;
                height = geometry.sheetHeight;
            }
            // Scales to the fixed width in 64 bits: a sheet of 1600 by 1200 gives 1200 * 200 /
            // 1600 = 150. A very wide sheet still gets a height of 1, and a zero width is never
            // divided by. With both attributes set, a browser can reserve the space before the
            // lazily loaded image arrives.
            height = width > 0 ? std::max<std::int64_t>(1, height * smallSheetWidth / width) : 1;
            text += "<img src=\"" + linkInto(folder.relativePath, firstSheet) + "\" width=\""
                    + QByteArray::number(smallSheetWidth) + "\" height=\"" + QByteArray::number(qlonglong(height))
                    + "\" alt=\"\" loading=\"lazy\">";
        }
        text += name + "</a>, " + count + "</li>\n";
    }
    text += "</ul>\n</body>\n</html>\n";
    return text;
}

} // namespace varnello
