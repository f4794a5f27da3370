/*
 * Builds small PNG and TIFF pictures in memory with libpng and libtiff. A picture description goes
 * in and the finished file comes back as a byte vector, with callbacks standing in for a file on
 * disk. The two encoders take 16-bit samples, interleaved by pixel, and pack them to the wanted
 * depth row by row or tile by tile. The tables at the end pair a name with a function that fills a
 * description with seeded noise and runs the matching encoder. Encoder errors that reach the
 * failure helper abort the process, so no error value is passed back.
 */
#include "formatpictures_png_tiff.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <png.h>
#include <tiffio.h>

namespace {

// Does not return, which the libpng error callback relies on: libpng requires its error handler
// not to come back to it.
[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "test picture encoder: %s\n", what);
    std::abort();
}

// Busy content: each sample from a running generator, within `bits`.
std::vector<std::uint16_t> busySamples(int width, int height, int channels, int bits, unsigned seed)
{
    // The layout is row by row with channels interleaved, but the generator sees one flat run, so
    // callers may also use it for palettes and colour tables.
    std::vector<std::uint16_t> samples(std::size_t(width) * std::size_t(height) * std::size_t(channels));
    // Unsigned arithmetic wraps by definition, so the same seed gives the same samples on each
    // run.
    unsigned state = seed * 2654435761u + 12345u;
    const unsigned mask = (1u << bits) - 1;
    for (std::uint16_t &sample : samples) {
        state = state * 1103515245u + 12345u;
        // The lowest bits of this kind of generator repeat with short periods, so the sample is
        // cut from bit 8 upwards. For 4 bits the mask is 15 and the sample is bits 8 to 11 of the
        // state.
        sample = std::uint16_t((state >> 8) & mask);
    }
    return samples;
}

// Receives the encoded bytes in pieces and appends them; the I/O pointer is the output vector that
// encodePng registers, which must stay alive until libpng is done.
extern "C" void pngWrite(png_structp png, png_bytep data, size_t length)
{
    auto *out = static_cast<std::vector<std::uint8_t> *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Nothing is buffered on this side, so there is nothing to flush; the function is there to be
// passed along with pngWrite.
extern "C" void pngFlush(png_structp)
{
}

// Aborting here means encodePng needs no setjmp recovery point.
extern "C" void pngFail(png_structp, png_const_charp message)
{
    fail(message);
}

// A palette picture takes the default branch: one sample a pixel, the index.
int pngChannels(int colourType)
{
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
    }
}

// The samples of a row packed as PNG stores them (big-endian, several to a
// byte below 8 bits).
std::vector<png_byte> packRow(const std::uint16_t *samples, std::size_t count, int bits)
{
    // The bit count is rounded up to whole bytes and one more is added, so five 1-bit samples get
    // (5 + 7) / 8 + 1 = 2 bytes. The zero fill matters because narrow samples are ORed in.
    std::vector<png_byte> row((count * std::size_t(bits) + 7) / 8 + 1, 0);
    for (std::size_t i = 0; i < count; ++i) {
        if (bits == 16) {
            row[2 * i] = png_byte(samples[i] >> 8);
            row[2 * i + 1] = png_byte(samples[i] & 0xFF);
        } else {
            const std::size_t bit = i * std::size_t(bits);
            // The first sample goes to the highest bits. At 4 bits, sample 0 is shifted by 8 - 4 -
            // 0 = 4 and sample 1 by 8 - 4 - 4 = 0. Samples must fit the depth, or they would spill
            // into their left neighbour; at 1, 2, 4 or 8 bits none straddles two bytes.
            row[bit / 8] |= png_byte(samples[i] << (8 - bits - int(bit % 8)));
        }
    }
    return row;
}

struct TiffMemory
{
    std::vector<std::uint8_t> bytes;
    // The next read or write position, shared by the callbacks below. It may lie beyond the end of
    // the bytes after a seek.
    std::uint64_t offset = 0;
};

// Gives a short count near the end and 0 at or past it: with 10 bytes held and the offset at 8, a
// request for 4 returns 2.
extern "C" tmsize_t tiffMemoryRead(thandle_t handle, void *data, tmsize_t size)
{
    auto &m = *static_cast<TiffMemory *>(handle);
    const std::uint64_t available = m.offset < m.bytes.size() ? m.bytes.size() - m.offset : 0;
    const std::size_t count = std::size_t(std::min<std::uint64_t>(available, std::uint64_t(size)));
    std::memcpy(data, m.bytes.data() + m.offset, count);
    m.offset += count;
    return tmsize_t(count);
}

extern "C" tmsize_t tiffMemoryWrite(thandle_t handle, void *data, tmsize_t size)
{
    auto &m = *static_cast<TiffMemory *>(handle);
    // Grows only when the write passes the end. With 8 bytes held, writing 10 at offset 4 makes
    // 14, while a write that fits overwrites in place, as libtiff needs when it goes back to fill
    // in the header's directory offset. A gap left by a seek is filled with zeros.
    if (m.offset + std::uint64_t(size) > m.bytes.size())
        m.bytes.resize(std::size_t(m.offset) + std::size_t(size));
    std::memcpy(m.bytes.data() + m.offset, data, std::size_t(size));
    m.offset += std::uint64_t(size);
    return size;
}

// Moves the position without touching the bytes. toff_t is unsigned, so a backward step arrives as
// a huge number and the wrapping addition still lands in the right place.
extern "C" toff_t tiffMemorySeek(thandle_t handle, toff_t offset, int whence)
{
    auto &m = *static_cast<TiffMemory *>(handle);
    if (whence == SEEK_SET)
        m.offset = offset;
    else if (whence == SEEK_CUR)
        m.offset += offset;
    else
        m.offset = m.bytes.size() + offset;
    return m.offset;
}

// Frees nothing: the TiffMemory belongs to encodeTiff, which takes the bytes after closing.
extern "C" int tiffMemoryClose(thandle_t)
{
    return 0;
}

extern "C" toff_t tiffMemorySize(thandle_t handle)
{
    return static_cast<TiffMemory *>(handle)->bytes.size();
}

// Zero tells libtiff that the data cannot be mapped, which leaves it with the read, write and seek
// callbacks.
extern "C" int tiffMemoryMap(thandle_t, void **, toff_t *)
{
    return 0;
}

extern "C" void tiffMemoryUnmap(thandle_t, void *, toff_t)
{
}

// `samples` (interleaved) as TIFF stores `count` of them in native order.
void packSamples(const std::uint16_t *samples, std::size_t count, std::size_t stride, int bits,
                 std::vector<std::uint8_t> &out)
{
    // The caller reuses one buffer, so it is resized and zeroed here before narrow samples are
    // ORed in.
    out.assign(bits == 16 ? count * 2 : (count * std::size_t(bits) + 7) / 8, 0);
    for (std::size_t i = 0; i < count; ++i) {
        // The stride picks one channel out of interleaved data: with a stride of 3 starting at
        // green, it reads the green of pixels 0, 1, 2 and so on.
        const std::uint16_t v = samples[i * stride];
        if (bits == 16) {
            // Copied in the machine's own byte order, unlike packRow, because libtiff takes 16-bit
            // samples as native integers.
            std::memcpy(out.data() + 2 * i, &v, 2);
        } else {
            const std::size_t bit = i * std::size_t(bits);
            out[bit / 8] |= std::uint8_t(v << (8 - bits - int(bit % 8)));
        }
    }
}

} // namespace

// The samples must cover width times height times the channel count, since rows are read from them
// without a length check. Optional chunks are written when their vectors are not empty.
std::vector<std::uint8_t> encodePng(const PngPicture &picture)
{
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), picture.bitDepth,
                 picture.colourType, picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!picture.palette.empty()) {
        std::vector<png_color> palette(picture.palette.size() / 3);
        // The flat bytes become one colour for every three: entry 2 is bytes 6, 7 and 8. libpng
        // keeps its own copy, so the local vector may go at the end of the block.
        for (std::size_t i = 0; i < palette.size(); ++i)
            palette[i] = {picture.palette[3 * i], picture.palette[3 * i + 1], picture.palette[3 * i + 2]};
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    }
    if (!picture.paletteAlpha.empty())
        png_set_tRNS(png, info, picture.paletteAlpha.data(), int(picture.paletteAlpha.size()), nullptr);
    if (!picture.exif.empty())
        png_set_eXIf_1(png, info, png_uint_32(picture.exif.size()), const_cast<png_bytep>(picture.exif.data()));
    if (!picture.iccProfile.empty())
        png_set_iCCP(png, info, "test", PNG_COMPRESSION_TYPE_BASE, picture.iccProfile.data(),
                     png_uint_32(picture.iccProfile.size()));
    // Writes the header and the chunks that precede the image data, so the settings above have to
    // be made before this call.
    png_write_info(png, info);

    const std::size_t channels = std::size_t(pngChannels(picture.colourType));
    const std::size_t rowSamples = std::size_t(picture.width) * channels;
    std::vector<std::vector<png_byte>> rows;
    std::vector<png_bytep> rowPointers;
    for (int y = 0; y < picture.height; ++y)
        rows.push_back(packRow(picture.samples.data() + std::size_t(y) * rowSamples, rowSamples, picture.bitDepth));
    // These pointers lead into the rows, which therefore have to stay untouched until the image is
    // written.
    for (auto &row : rows)
        rowPointers.push_back(row.data());
    // Takes the whole picture at once and runs the Adam7 passes itself when interlacing is on, so
    // the rows are plain full-width ones in both cases.
    png_write_image(png, rowPointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Sets the tags, writes the pixels as tiles or scanlines, and closes. The tag order matters in
// places: libtiff checks the extra samples against the samples per pixel, and sizes the colour map
// by the bits per sample.
std::vector<std::uint8_t> encodeTiff(const TiffPicture &picture)
{
    TiffMemory memory;
    // The 8 in the mode asks for BigTIFF, with its 64-bit offsets. The memory object is the handle
    // passed to the callbacks and has to outlive the TIFF.
    TIFF *tiff = TIFFClientOpen("memory", picture.bigTiff ? "w8" : "w", &memory, tiffMemoryRead, tiffMemoryWrite,
                                tiffMemorySeek, tiffMemoryClose, tiffMemorySize, tiffMemoryMap, tiffMemoryUnmap);
    if (!tiff)
        fail("TIFFClientOpen");
    const int spp = picture.samplesPerPixel;
    // TIFFSetField is variadic, so nothing converts the arguments to the type a tag expects; the
    // casts here and below do that.
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(picture.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(picture.height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(spp));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t(picture.bitsPerSample));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, std::uint16_t(picture.photometric));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, std::uint16_t(picture.compression));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG,
                 std::uint16_t(picture.separatePlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG));
    if (picture.photometric == PHOTOMETRIC_SEPARATED)
        TIFFSetField(tiff, TIFFTAG_INKSET, std::uint16_t(INKSET_CMYK));
    // Zero is a valid kind of extra sample, so absence is marked by a negative value.
    if (picture.extraSample >= 0) {
        const std::uint16_t extra = std::uint16_t(picture.extraSample);
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, std::uint16_t(1), &extra);
    }
    if (picture.orientation > 0)
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, std::uint16_t(picture.orientation));
    if (!picture.colourMap.empty()) {
        // Red, green and blue tables lie one after another. For 4 bits there are 48 values: red
        // from 0, green from 16, blue from 32. libtiff reads 2^bits values from each pointer, so
        // the map has to be that long.
        const std::size_t entries = picture.colourMap.size() / 3;
        std::vector<std::uint16_t> map = picture.colourMap;
        TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data() + entries, map.data() + 2 * entries);
    }
    if (!picture.iccProfile.empty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, std::uint32_t(picture.iccProfile.size()), picture.iccProfile.data());

    const std::size_t pixelSamples = std::size_t(spp);
    // Interleaved RGB is one plane with three samples a pixel; separate planes turn that into
    // three planes with one sample a pixel. Both loops below work from these two numbers.
    const int planes = picture.separatePlanes ? spp : 1;
    const std::size_t perPixel = picture.separatePlanes ? 1 : pixelSamples;
    std::vector<std::uint8_t> packed;
    if (picture.tiled) {
        // TIFF requires tile sides in multiples of 16. This also makes a tile row end on a whole
        // byte at any packed depth, so a tile can be packed as one run: 16 one-bit samples are 2
        // bytes.
        const int tile = picture.tileSize;
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, std::uint32_t(tile));
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, std::uint32_t(tile));
        std::vector<std::uint16_t> tileSamples(std::size_t(tile) * std::size_t(tile) * perPixel);
        for (int plane = 0; plane < planes; ++plane) {
            for (int ty = 0; ty < picture.height; ty += tile) {
                for (int tx = 0; tx < picture.width; tx += tile) {
                    // Tiles are stored whole even where the picture ends inside them. For a width
                    // of 20 and tiles of 16, the second column has 4 real pixels a row and 12 that
                    // stay zero; without the clearing they would hold the previous tile's content.
                    std::fill(tileSamples.begin(), tileSamples.end(), 0);
                    for (int y = 0; y < tile && ty + y < picture.height; ++y)
                        for (int x = 0; x < tile && tx + x < picture.width; ++x)
                            for (std::size_t c = 0; c < perPixel; ++c)
                                tileSamples[(std::size_t(y) * std::size_t(tile) + std::size_t(x)) * perPixel + c] =
                                    picture.samples[(std::size_t(ty + y) * std::size_t(picture.width)
                                                     + std::size_t(tx + x)) * pixelSamples
                                                    + (picture.separatePlanes ? std::size_t(plane) : c)];
                    packSamples(tileSamples.data(), tileSamples.size(), 1, picture.bitsPerSample, packed);
                    // The position is given in pixels, not as a tile index; the plane number
                    // matters when planes are separate.
                    if (TIFFWriteTile(tiff, packed.data(), std::uint32_t(tx), std::uint32_t(ty), 0,
                                      std::uint16_t(plane)) < 0)
                        fail("TIFFWriteTile");
                }
            }
        }
    } else {
        // The default strip size is worked out from the row size, so width, depth and samples per
        // pixel have to be set already.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP,
                     picture.rowsPerStrip > 0 ? std::uint32_t(picture.rowsPerStrip) : TIFFDefaultStripSize(tiff, 0));
        // Each plane has strips of its own. Rows go in from top to bottom within a plane, because
        // a compressed strip is built up in sequence.
        for (int plane = 0; plane < planes; ++plane) {
            for (int y = 0; y < picture.height; ++y) {
                const std::uint16_t *row = picture.samples.data()
                    + std::size_t(y) * std::size_t(picture.width) * pixelSamples
                    + (picture.separatePlanes ? std::size_t(plane) : 0);
                // For separate planes the row pointer already starts at the plane's channel, and
                // the stride steps over the others. Each row is packed on its own and so starts on
                // a new byte.
                packSamples(row, std::size_t(picture.width) * perPixel, picture.separatePlanes ? pixelSamples : 1,
                            picture.bitsPerSample, packed);
                if (TIFFWriteScanline(tiff, packed.data(), std::uint32_t(y), std::uint16_t(plane)) < 0)
                    fail("TIFFWriteScanline");
            }
        }
    }
    // Closing flushes pending data and writes the directory through the callbacks, so the bytes
    // are complete only after it.
    TIFFClose(tiff);
    // A member of a local is not moved implicitly on return, so without std::move the file would
    // be copied.
    return std::move(memory.bytes);
}

namespace {

std::vector<std::uint8_t> encodePngKind(int colourType, int bits, bool interlaced, int width, int height, unsigned seed)
{
    PngPicture p;
    p.width = width;
    p.height = height;
    p.colourType = colourType;
    p.bitDepth = bits;
    p.interlaced = interlaced;
    p.samples = busySamples(width, height, pngChannels(colourType), bits, seed);
    return encodePng(p);
}

// The pixels are indices of the given depth and the palette has 2^bits entries, so no index can
// point past it. The palette uses a shifted seed, to be drawn from a different sequence than the
// pixels.
std::vector<std::uint8_t> palettePng(int bits, bool interlaced, int width, int height, unsigned seed)
{
    PngPicture p;
    p.width = width;
    p.height = height;
    p.colourType = PNG_COLOR_TYPE_PALETTE;
    p.bitDepth = bits;
    p.interlaced = interlaced;
    const int entries = 1 << bits;
    p.palette = [&] {
        std::vector<std::uint8_t> palette;
        for (const std::uint16_t v : busySamples(entries, 1, 3, 8, seed + 99))
            palette.push_back(std::uint8_t(v));
        return palette;
    }();
    // Half the entries get an alpha; PNG treats the rest as opaque. At 2 bits those are 0 and 37
    // for entries 0 and 1. The cast wraps, so entry 7 gets 259 - 256 = 3.
    for (int i = 0; i < entries / 2; ++i)
        p.paletteAlpha.push_back(std::uint8_t(i * 37));
    p.samples = busySamples(width, height, 1, bits, seed);
    return encodePng(p);
}

// Takes the description by value and completes its own copy, so callers set just what makes their
// kind special.
std::vector<std::uint8_t> encodeTiffKind(TiffPicture p, int width, int height, unsigned seed)
{
    p.width = width;
    p.height = height;
    const int bits = p.bitsPerSample;
    p.samples = busySamples(width, height, p.samplesPerPixel, bits, seed);
    // The alpha is the last sample of a pixel and caps the ones before it: 200, 50, 120 with alpha
    // 100 becomes 100, 50, 100.
    if (p.extraSample == EXTRASAMPLE_ASSOCALPHA) {
        // Associated colours never exceed their alpha.
        const std::size_t spp = std::size_t(p.samplesPerPixel);
        for (std::size_t i = 0; i + spp <= p.samples.size(); i += spp)
            for (std::size_t c = 0; c + 1 < spp; ++c)
                p.samples[i + c] = std::min(p.samples[i + c], p.samples[i + spp - 1]);
    }
    // Asking for 2^bits by 3 single samples gives the three colour tables back to back, in the
    // 16-bit range TIFF uses for them.
    if (p.photometric == PHOTOMETRIC_PALETTE)
        p.colourMap = busySamples(1 << bits, 3, 1, 16, seed + 7);
    return encodeTiff(p);
}

// Leaves the other fields at their defaults: strips, interleaved samples and no extra sample.
TiffPicture tiffKind(int spp, int bits, int photometric, int compression)
{
    TiffPicture p;
    p.samplesPerPixel = spp;
    p.bitsPerSample = bits;
    p.photometric = photometric;
    p.compression = compression;
    return p;
}

} // namespace

// The table is built on the first call and lives until the program ends, so the reference may be
// kept. The lambdas capture nothing, which lets them convert to the plain function pointer in the
// table.
const std::vector<FormatPictureKind> &testPngKinds()
{
    static const std::vector<FormatPictureKind> kinds = {
        {"rgb 8", [](int w, int h, unsigned s) {
             return encodePngKind(PNG_COLOR_TYPE_RGB, 8, false, w, h, s);
         }},
        {"rgb 16", [](int w, int h, unsigned s) {
             return encodePngKind(PNG_COLOR_TYPE_RGB, 16, false, w, h, s);
         }},
        {"rgba 8", [](int w, int h, unsigned s) {
             return encodePngKind(PNG_COLOR_TYPE_RGB_ALPHA, 8, false, w, h, s);
         }},
        {"rgba 16", [](int w, int h, unsigned s) {
             return encodePngKind(PNG_COLOR_TYPE_RGB_ALPHA, 16, false, w, h, s);
         }},
        {"grey 8", [](int w, int h, unsigned s) {
             return encodePngKind(PNG_COLOR_TYPE_GRAY, 8, false, w, h, s);
         }},
        {"grey 1", [](int w, int h, unsigned s) {
             // One bit a pixel: a width that is not a multiple of 8 leaves unused bits at the end
             // of a row.
             return encodePngKind(PNG_COLOR_TYPE_GRAY, 1, false, w, h, s);
         }},
        {"grey 16", [](int w, int h, unsigned s) {
             return encodePngKind(PNG_COLOR_TYPE_GRAY, 16, false, w, h, s);
         }},
        {"grey alpha 8", [](int w, int h, unsigned s) {
             return encodePngKind(PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, w, h, s);
         }},
        {"palette 8 trns", [](int w, int h, unsigned s) {
             return palettePng(8, false, w, h, s);
         }},
        {"palette 4 trns", [](int w, int h, unsigned s) {
             return palettePng(4, false, w, h, s);
         }},
        {"interlaced rgb 8", [](int w, int h, unsigned s) {
             return encodePngKind(PNG_COLOR_TYPE_RGB, 8, true, w, h, s);
         }},
        {"interlaced rgba 16", [](int w, int h, unsigned s) {
             return encodePngKind(PNG_COLOR_TYPE_RGB_ALPHA, 16, true, w, h, s);
         }},
        {"interlaced palette 2 trns", [](int w, int h, unsigned s) {
             // Four colours, of which the first two carry an alpha, spread over the Adam7 passes.
             return palettePng(2, true, w, h, s);
         }},
    };
    return kinds;
}

const std::vector<FormatPictureKind> &testTiffKinds()
{
    static const std::vector<FormatPictureKind> kinds = {
        {"rgb 8 strips", [](int w, int h, unsigned s) {
             return encodeTiffKind(tiffKind(3, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE), w, h, s);
         }},
        {"rgb 8 deflate 3-row strips", [](int w, int h, unsigned s) {
             TiffPicture p = tiffKind(3, 8, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE);
             // A height that is not a multiple of 3 ends in a shorter strip: 10 rows make four
             // strips, the last with one row.
             p.rowsPerStrip = 3;
             return encodeTiffKind(p, w, h, s);
         }},
        {"rgb 16 lzw", [](int w, int h, unsigned s) {
             return encodeTiffKind(tiffKind(3, 16, PHOTOMETRIC_RGB, COMPRESSION_LZW), w, h, s);
         }},
        {"rgb 8 tiles", [](int w, int h, unsigned s) {
             TiffPicture p = tiffKind(3, 8, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE);
             p.tiled = true;
             return encodeTiffKind(p, w, h, s);
         }},
        {"grey 16 tiles", [](int w, int h, unsigned s) {
             TiffPicture p = tiffKind(1, 16, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE);
             p.tiled = true;
             p.tileSize = 32;
             return encodeTiffKind(p, w, h, s);
         }},
        {"grey alpha 8 tiles", [](int w, int h, unsigned s) {
             TiffPicture p = tiffKind(2, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE);
             // Two samples a pixel with one declared extra, so the first is the grey and the
             // second its alpha.
             p.extraSample = EXTRASAMPLE_UNASSALPHA;
             p.tiled = true;
             return encodeTiffKind(p, w, h, s);
         }},
        {"palette 4 tiles", [](int w, int h, unsigned s) {
             TiffPicture p = tiffKind(1, 4, PHOTOMETRIC_PALETTE, COMPRESSION_NONE);
             // A tile of 16 by 16 indices at 4 bits packs into 128 bytes.
             p.tiled = true;
             return encodeTiffKind(p, w, h, s);
         }},
        {"cmyk 8 tiles", [](int w, int h, unsigned s) {
             TiffPicture p = tiffKind(4, 8, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE);
             p.tiled = true;
             return encodeTiffKind(p, w, h, s);
         }},
        {"grey 8", [](int w, int h, unsigned s) {
             return encodeTiffKind(tiffKind(1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS), w, h, s);
         }},
        {"white-is-zero 4", [](int w, int h, unsigned s) {
             // With an odd width the last half byte of a row is padding: 5 pixels take 20 bits and
             // so 3 bytes.
             return encodeTiffKind(tiffKind(1, 4, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE), w, h, s);
         }},
        {"palette 8", [](int w, int h, unsigned s) {
             return encodeTiffKind(tiffKind(1, 8, PHOTOMETRIC_PALETTE, COMPRESSION_LZW), w, h, s);
         }},
        {"cmyk 8", [](int w, int h, unsigned s) {
             return encodeTiffKind(tiffKind(4, 8, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE), w, h, s);
         }},
        {"rgba 8 unassociated", [](int w, int h, unsigned s) {
             TiffPicture p = tiffKind(4, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW);
             p.extraSample = EXTRASAMPLE_UNASSALPHA;
             return encodeTiffKind(p, w, h, s);
         }},
        {"rgba 16 associated tiles", [](int w, int h, unsigned s) {
             TiffPicture p = tiffKind(4, 16, PHOTOMETRIC_RGB, COMPRESSION_NONE);
             // This value also makes encodeTiffKind cap the colours by the alpha.
             p.extraSample = EXTRASAMPLE_ASSOCALPHA;
             p.tiled = true;
             return encodeTiffKind(p, w, h, s);
         }},
        {"rgb 8 separate planes", [](int w, int h, unsigned s) {
             TiffPicture p = tiffKind(3, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE);
             p.separatePlanes = true;
             // Strips are counted per plane: 12 rows make three strips in each of the three
             // planes, nine in all.
             p.rowsPerStrip = 5;
             return encodeTiffKind(p, w, h, s);
         }},
        {"bigtiff rgb 8", [](int w, int h, unsigned s) {
             TiffPicture p = tiffKind(3, 8, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE);
             p.bigTiff = true;
             return encodeTiffKind(p, w, h, s);
         }},
    };
    return kinds;
}
