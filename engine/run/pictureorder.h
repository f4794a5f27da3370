#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <QString>
#include <QStringView>

namespace varnello {

// The order of the pictures on the sheets.
enum class PictureSort { Name, Taken, Modified, Size };

// An order as the command line and the options file name it.
struct PictureSortEntry
{
    PictureSort sort;
    const char *name;
};

std::span<const PictureSortEntry> pictureSorts();
const char *pictureSortName(PictureSort sort);
// Case-insensitive. Null when unknown.
const PictureSortEntry *pictureSortNamed(QStringView name);

// What the order looks at of one picture.
struct PictureFacts
{
    // captureInstant() of its capture time.
    std::optional<std::int64_t> taken;
    // Nanoseconds since 1970.
    std::int64_t modified = 0;
    std::int64_t size = 0;
};

// Positions into `facts`, which are in name order, in the order `sort`
// asks for; ties keep name order. By capture time, pictures without one
// follow those with one, among themselves by modification time. `reverse`
// turns the whole order back to front.
std::vector<std::int32_t> pictureOrder(std::span<const PictureFacts> facts, PictureSort sort,
                                       bool reverse);

// Modification time and size of the file; 0 for what cannot be read (the
// picture's own open will say why).
PictureFacts fileFactsOf(const QString &path);

} // namespace varnello
