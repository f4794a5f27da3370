/*
 * Works out the order of pictures on the sheets and translates between sort choices and their
 * names. The name lookups share one table, which callers can also walk through pictureSorts().
 * pictureOrder() leaves the facts where they are and returns positions into them, so the caller
 * has to apply the result to its own list. fileFactsOf() supplies modification time and size but
 * leaves `taken` unset.
 */
#include "run/pictureorder.h"

#include <algorithm>
#include <numeric>

#include <sys/stat.h>

#include "core/filename.h"
#include "files/heldfolder.h"

namespace varnello {

namespace {

constexpr PictureSortEntry sorts[] = {
    {PictureSort::Name, "name"},
    {PictureSort::Taken, "taken"},
    {PictureSort::Modified, "modified"},
    {PictureSort::Size, "size"},
};

} // namespace

std::span<const PictureSortEntry> pictureSorts()
{
    return sorts;
}

const char *pictureSortName(PictureSort sort)
{
    for (const PictureSortEntry &entry : sorts) {
        if (entry.sort == sort)
            return entry.name;
    }
    // A value with no entry in the table falls back to "name", so the result is never null.
    return sorts[0].name;
}

const PictureSortEntry *pictureSortNamed(QStringView name)
{
    for (const PictureSortEntry &entry : sorts) {
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0)
            return &entry;
    }
    return nullptr;
}

std::vector<std::int32_t> pictureOrder(std::span<const PictureFacts> facts, PictureSort sort,
                                       bool reverse)
{
    std::vector<std::int32_t> order(facts.size());
    std::iota(order.begin(), order.end(), 0);
    auto earlier = [&](std::int32_t a, std::int32_t b) {
        const PictureFacts &x = facts[std::size_t(a)];
        const PictureFacts &y = facts[std::size_t(b)];
        switch (sort) {
        case PictureSort::Name:
            // No picture counts as earlier than another, so the stable sort leaves the positions
            // as 0, 1, 2 and so on.
            return false;
        case PictureSort::Taken:
            // When just one of the two has a capture time, it goes first; past this test both have
            // one or neither has.
            if (x.taken.has_value() != y.taken.has_value())
                return x.taken.has_value();
            if (x.taken)
                return *x.taken < *y.taken;
            return x.modified < y.modified;
        case PictureSort::Modified:
            return x.modified < y.modified;
        case PictureSort::Size:
            return x.size < y.size;
        }
        return false;
    };
    std::stable_sort(order.begin(), order.end(), earlier);
    // Reversing the finished order also turns ties round: equal sizes at positions 0 and 1 come
    // out as 1, 0.
    if (reverse)
        std::reverse(order.begin(), order.end());
    return order;
}

PictureFacts fileFactsOf(const QString &path)
{
    PictureFacts facts;
    struct stat status;
    if (statAt(path, &status, 0) == 0) {
        // Widened to 64 bits before multiplying, as the product would overflow 32 bits; 2 s and 5
        // ns give 2000000005.
        facts.modified = std::int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
        facts.size = std::int64_t(status.st_size);
    }
    return facts;
}

} // namespace varnello
