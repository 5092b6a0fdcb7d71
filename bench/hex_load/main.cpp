// Times the Intel HEX reader on an 8 MiB image against `objcopy -I ihex -O binary` on the same file.
#include "hex_file.h"
#include "program.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// An 8 MiB image, with each tool timed over five runs.
constexpr int kImageSize = 8 * 1024 * 1024;
constexpr int kRuns = 5;

/// Our own writer, used when objcopy is missing: 16 data bytes a record, a type 4 record per 64 KiB.
QByteArray toHexText(const QByteArray& image, quint32 addr) {
    // A full record takes 45 characters: ':' plus 42 hex digits for 4 header bytes, 16 data bytes
    // and the checksum, plus CRLF. The extra 64 covers the address and end records.
    QByteArray out;
    out.reserve(image.size() / 16 * 45 + 64);
    // The checksum is the two's complement of the byte sum, so all of a record's bytes add to 0
    // mod 256. The end record 00 00 00 01 sums to 1 and gets FF.
    auto addRecord = [&](int type, quint16 offset, const char* data, int len) {
        QByteArray rec;
        rec.append(static_cast<char>(len));
        rec.append(static_cast<char>(offset >> 8));
        rec.append(static_cast<char>(offset & 0xFF));
        rec.append(static_cast<char>(type));
        rec.append(data, len);
        unsigned sum = 0;
        for (char c : rec)
            sum += static_cast<unsigned char>(c);
        rec.append(static_cast<char>((0x100 - (sum & 0xFF)) & 0xFF));
        out += ':' + rec.toHex().toUpper() + "\r\n";
    };
    // Starts at a value that no address's upper half can equal, so the first data record, even at
    // address 0, is preceded by a type 4 record.
    quint32 upper = 0xFFFFFFFF;
    for (int pos = 0; pos < image.size(); pos += 16) {
        const quint32 a = addr + static_cast<quint32>(pos);
        // A new type 4 record is written each time the top 16 address bits change, which is once
        // per 64 KiB: 128 of them for 8 MiB.
        if ((a >> 16) != upper) {
            upper = a >> 16;
            const char ext[2] = {static_cast<char>(upper >> 8), static_cast<char>(upper & 0xFF)};
            addRecord(4, 0, ext, 2);
        }
        // The last record is shorter when the image is not a multiple of 16 bytes.
        addRecord(0, static_cast<quint16>(a & 0xFFFF), image.constData() + pos, std::min(16, image.size() - pos));
    }
    addRecord(1, 0, nullptr, 0);
    return out;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // Success only when every byte was written.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

bool runObjcopy(const QString& objcopy, const QStringList& args) {
    QProcess p;
    p.start(objcopy, args);
    // Gives false on a two-minute timeout, a crash or a non-zero exit code.
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct Timing {
    double best = 0;
    double median = 0;
};

/// Runs `job` kRuns times; false as soon as one run fails.
bool timeRuns(const std::function<bool()>& job, Timing& t) {
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!job())
            return false;
        // Nanoseconds are turned into milliseconds for finer resolution than whole-millisecond
        // timing.
        ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    // After sorting, index 0 is the fastest run and index 2 of the five is the median.
    std::sort(ms.begin(), ms.end());
    t.best = ms.front();
    t.median = ms[ms.size() / 2];
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    QByteArray image(kImageSize, Qt::Uninitialized);
    // A fixed seed gives the same 8 MiB on every run. Filling kImageSize / 4 32-bit words covers
    // the buffer exactly.
    QRandomGenerator rng(52);
    rng.fillRange(reinterpret_cast<quint32*>(image.data()), kImageSize / 4);

    const QString objcopy = QStandardPaths::findExecutable(QStringLiteral("objcopy"));
    const QString binPath = dir.filePath(QStringLiteral("image.bin"));
    const QString hexPath = dir.filePath(QStringLiteral("image.hex"));
    const QString outPath = dir.filePath(QStringLiteral("objcopy.bin"));
    if (!writeFile(binPath, image))
        return 1;
    // objcopy writes the HEX file when it is found and succeeds. Otherwise our writer produces it.
    bool written = false;
    if (!objcopy.isEmpty())
        written = runObjcopy(objcopy, {QStringLiteral("-I"), QStringLiteral("binary"), QStringLiteral("-O"),
                                       QStringLiteral("ihex"), binPath, hexPath});
    if (!written && !writeFile(hexPath, toHexText(image, 0)))
        return 1;
    std::printf("image %d bytes, HEX file %lld bytes (written by %s)\n", kImageSize,
                static_cast<long long>(QFile(hexPath).size()), written ? "objcopy" : "our writer");

    HexFile::LoadResult loaded;
    Timing ours;
    // loaded keeps the last run's result for the byte check below.
    if (!timeRuns(
            [&] {
                loaded = HexFile().loadFile(hexPath);
                return loaded.ok;
            },
            ours)) {
        std::fprintf(stderr, "HexFile failed to load the file\n");
        return 1;
    }
    // The timing counts only if the reader rebuilt the exact image at start address 0.
    if (loaded.data != image || loaded.start != 0) {
        std::fprintf(stderr, "HexFile loaded different bytes\n");
        return 1;
    }
    std::printf("HexFile::loadFile          best %8.1f ms   median %8.1f ms\n", ours.best, ours.median);

    Timing program;
    timeRuns(
        [&] {
            Program pg;
            return pg.loadProgramFile(hexPath, 0).ok && pg.resetProgramCrc();
        },
        program);
    std::printf("load + CRC-32 (Program)    best %8.1f ms   median %8.1f ms\n", program.best, program.median);

    // Without objcopy nothing is compared, and the run still ends with 0.
    if (objcopy.isEmpty()) {
        std::printf("objcopy not found: no comparison\n");
        return 0;
    }
    Timing theirs;
    if (!timeRuns(
            [&] {
                return runObjcopy(objcopy, {QStringLiteral("-I"), QStringLiteral("ihex"), QStringLiteral("-O"),
                                            QStringLiteral("binary"), hexPath, outPath});
            },
            theirs)) {
        std::fprintf(stderr, "objcopy failed\n");
        return 1;
    }
    // objcopy's output must match the image too, so both timings cover the same work.
    QFile out(outPath);
    if (!out.open(QIODevice::ReadOnly) || out.readAll() != image) {
        std::fprintf(stderr, "objcopy wrote different bytes\n");
        return 1;
    }
    std::printf("objcopy -I ihex -O binary  best %8.1f ms   median %8.1f ms\n", theirs.best, theirs.median);
    // A ratio below 1 means HexFile was faster.
    std::printf("ratio ours / objcopy       best %8.2f      median %8.2f\n", ours.best / theirs.best,
                ours.median / theirs.median);
    return 0;
}
