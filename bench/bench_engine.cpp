// Speed of the engine's steps on real pictures:
//   cmake -S . -B build-bench -DVARNELLO_BUILD_BENCH=ON -DVARNELLO_BUILD_TESTS=OFF
//   cmake --build build-bench --target bench_engine -j2 && build-bench/bench/bench_engine

#include <benchmark/benchmark.h>

#include <cstdio>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include "files/imagefilelist.h"
#include "run/indexrun.h"
#include "picture/jpeg/jpegreader.h"
#include "output/jpegwriter.h"
#include "output/sheetoutput.h"
#include "draw/sheetraster.h"
#include "picture/thumbnailer.h"
#include "draw/sheetcanvas.h"
#include "layout/thumbnailscaling.h"
#include "run/picturescan.h"

using namespace varnello;

namespace {

const QString corpus = QStringLiteral(VARNELLO_CORPUS_DIR);

// Runs here are not watched: a plain observer hears nothing.
using SilentObserver = RunObserver;

void BM_ScanFolder(benchmark::State &state)
{
    QTemporaryDir dir;
    for (int i = 0; i < state.range(0); ++i) {
        QFile file(dir.filePath(QStringLiteral("IMG_%1.JPG").arg((i * 7919) % 100000, 5, 10, QChar(u'0'))));
        file.open(QIODevice::WriteOnly);
    }
    const QString directory = directoryFromFolderText(dir.path());
    for (auto _ : state) {
        ImageFileList list;
        // As the front ends scan: earlier sheets of the base name left out.
        scanPictures(list, directory, QStringLiteral("Index"));
        benchmark::DoNotOptimize(list.count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ScanFolder)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_DecodeCameraPhoto(benchmark::State &state)
{
    const QString path = corpus + QStringLiteral("/camera/jpg_tests_42_IndexError.jpg"); // 4032 x 3024
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeJpegFile(path).image.width);
}

// What a run does with the same photo: only the pixels a 120 cell shows.
void BM_DecodeCameraPhotoSampled(benchmark::State &state)
{
    const QString path = corpus + QStringLiteral("/camera/jpg_tests_42_IndexError.jpg");
    for (auto _ : state)
        benchmark::DoNotOptimize(thumbnailOfFile(path, 120).image.width);
}

void BM_StretchCameraPhoto(benchmark::State &state)
{
    const DecodedPicture picture =
        decodeJpegFile(corpus + QStringLiteral("/camera/jpg_tests_42_IndexError.jpg"));
    SheetRaster sheet(750, 1000);
    for (auto _ : state)
        sheet.stretch({25, 65, 145, 154}, picture.image);
}

// The smooth thumbnail of the same photo: from full size, and from the
// 1/8 DCT-scaled decode (504 x 378) a smooth run would average.
void BM_AreaAverageCameraPhoto(benchmark::State &state)
{
    const DecodedPicture picture =
        decodeJpegFile(corpus + QStringLiteral("/camera/jpg_tests_42_IndexError.jpg"));
    const std::int32_t denom = std::int32_t(state.range(0));
    const RgbImage source = denom == 1 ? picture.image : areaAverage(picture.image,
        dctScaledSide(picture.image.width, denom), dctScaledSide(picture.image.height, denom));
    for (auto _ : state)
        benchmark::DoNotOptimize(areaAverage(source, 120, 90).pixels.data());
}
BENCHMARK(BM_AreaAverageCameraPhoto)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_DrawCellText(benchmark::State &state)
{
    SheetCanvas canvas(750, 1000, 96);
    canvas.setFontSize(10);
    for (auto _ : state) {
        canvas.writeText(25, 172, QStringLiteral("jpg_tests_42_IndexError.jpg"));
        canvas.writeText(30, 185, QStringLiteral("4032 x 3024 pixels"));
    }
}
BENCHMARK(BM_DrawCellText)->Unit(benchmark::kMicrosecond);

void BM_EncodeSheet(benchmark::State &state)
{
    SheetCanvas canvas(750, 1000, 96);
    canvas.clear();
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeJpeg(canvas.raster(), state.range(0) != 0).size());
}
BENCHMARK(BM_EncodeSheet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A sheet of busy cells, whose JPEG and PNG are as large as a full sheet's
// of photos: what the mark's digest costs beside the encoding.
SheetRaster busySheet()
{
    SheetRaster raster(750, 1000);
    std::uint32_t seed = 12345;
    for (std::int32_t y = 0; y < raster.height(); ++y) {
        std::uint8_t *row = raster.scanLine(y);
        for (std::int32_t x = 0; x < 3 * raster.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x] = std::uint8_t((x / 3 + y) / 4 + (seed >> 28));
        }
    }
    return raster;
}

// Argument: 1 marked (every sheet), 0 unmarked (a PDF's page images).
void BM_EncodeBusySheetJpeg(benchmark::State &state)
{
    const SheetRaster raster = busySheet();
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeJpeg(raster, false, 0, state.range(0) != 0).size());
}
BENCHMARK(BM_EncodeBusySheetJpeg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_EncodeBusySheetPng(benchmark::State &state)
{
    const SheetRaster raster = busySheet();
    for (auto _ : state)
        benchmark::DoNotOptimize(encodePng(raster).size());
}
BENCHMARK(BM_EncodeBusySheetPng)->Unit(benchmark::kMillisecond);

// The whole run over the camera photos (about 90 files, most of them small).
void BM_RunCameraFolder(benchmark::State &state)
{
    QTemporaryDir dir;
    const QDir source(corpus + QStringLiteral("/camera"));
    QStringList files;
    for (const QString &name : source.entryList({QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")}, QDir::Files)) {
        // Damaged files stop a run; leave them out.
        try {
            decodeJpegFile(source.filePath(name));
        } catch (...) {
            continue;
        }
        QFile::copy(source.filePath(name), dir.filePath(name));
        files << dir.filePath(name);
    }
    IndexSettings settings;
    settings.directory = directoryFromFolderText(dir.path());
    SilentObserver observer;
    for (auto _ : state)
        runIndex(settings, files, {}, observer);
    state.SetItemsProcessed(state.iterations() * files.size());
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The benchmarks on real photos need the shared corpus.
    if (QDir(corpus + QStringLiteral("/camera")).exists()) {
        benchmark::RegisterBenchmark("BM_DecodeCameraPhoto", BM_DecodeCameraPhoto)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_DecodeCameraPhotoSampled", BM_DecodeCameraPhotoSampled)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_StretchCameraPhoto", BM_StretchCameraPhoto)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_RunCameraFolder", BM_RunCameraFolder)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(2);
    } else {
        std::fprintf(stderr, "skipped: the benchmarks on real photos (no corpus at %s)\n",
                     qPrintable(corpus));
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
