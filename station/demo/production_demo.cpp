/*
 * Prepares the production demo. It writes a generated flash image and a station plan into a
 * temporary folder, with the plan's fixtures naming the paths of a four-fixture SimulatedLine. It
 * then starts that line with 200 boards. The files are written before the line starts, and any
 * failure returns nothing. The plan's limits and the line's special boards are paired so that
 * board 1 fails its verify and board 6 fails the RSSI limit.
 */
#include "production_demo.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
constexpr int kFixtures = 4;
constexpr int kBoards = 200;

// False when the file cannot be opened or fewer bytes than given were written; Truncate drops any
// older contents.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}
} // namespace

std::unique_ptr<ProductionDemo> ProductionDemo::start(int first_fixture) {
    std::unique_ptr<ProductionDemo> demo(new ProductionDemo);
    if (!demo->m_dir.isValid())
        return nullptr;
    // 8 KiB of fixed, varied bytes, the same in each run: byte 1 is 37, and byte 128 is (4736 + 1)
    // & 0xFF = 129.
    QByteArray image(8192, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>((i * 37 + (i >> 7)) & 0xFF);
    QJsonArray fixtures;
    // Plan fixture f names line fixture first_fixture + f, the numbers SimulatedLine uses for its
    // boot loader and device instances.
    for (int f = 0; f < kFixtures; ++f)
        fixtures.append(QJsonObject{
            {QStringLiteral("boot_loader"), QString::fromUtf8(sim::SimulatedLine::bootLoaderPath(first_fixture + f))},
            {QStringLiteral("usb"), QString::fromUtf8(sim::SimulatedLine::dutPath(first_fixture + f))}});
    // The 480 expected packets are the simulated peer's 1600 per second over 0.3 s. rssi_min -70
    // passes boards at -50 dBm and fails the RfLimit board at -90.
    const QJsonObject rx{
        {QStringLiteral("mode"), QStringLiteral("rx")},
        {QStringLiteral("seconds"), 0.3},
        {QStringLiteral("expected"), 480},
        {QStringLiteral("limits"), QJsonObject{{QStringLiteral("per_max"), 20}, {QStringLiteral("rssi_min"), -70}}}};
    const QJsonObject plan{
        {QStringLiteral("station"), QStringLiteral("line-1")},
        {QStringLiteral("program"),
         QJsonObject{
             {QStringLiteral("images"), QJsonArray{QJsonObject{{QStringLiteral("file"), QStringLiteral("app.bin")},
                                                               {QStringLiteral("address"), QStringLiteral("0x0")}}}}}},
        {QStringLiteral("rf"),
         QJsonObject{{QStringLiteral("tests"), QJsonArray{QJsonObject{{QStringLiteral("mode"), QStringLiteral("tx")},
                                                                      {QStringLiteral("freq"), 2440},
                                                                      {QStringLiteral("packets"), 200}},
                                                          rx}}}},
        {QStringLiteral("fixtures"), fixtures},
        {QStringLiteral("record"), QStringLiteral("records.jsonl")}};
    if (!writeFile(demo->m_dir.filePath(QStringLiteral("app.bin")), image) ||
        !writeFile(demo->planPath(), QJsonDocument(plan).toJson()))
        return nullptr;
    sim::SimulatedLine::Options o;
    o.boards = kBoards;
    o.fixtures = kFixtures;
    o.first_fixture = first_fixture;
    // With four fixtures, board 1 runs on fixture 1 and board 6 on fixture 2; all other boards are
    // good ones.
    o.special = {{1, {sim::SimulatedLine::Fault::Verify, -1}}, {6, {sim::SimulatedLine::Fault::RfLimit, -1}}};
    o.report_interval = std::chrono::microseconds(500);
    // An operator takes a moment to pull a finished board: its result stays on its tile meanwhile.
    o.handling = std::chrono::milliseconds(2500);
    o.pause = std::chrono::milliseconds(400);
    demo->m_line = sim::SimulatedLine::start(o);
    if (!demo->m_line)
        return nullptr;
    return demo;
}
