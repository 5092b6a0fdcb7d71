// Build-time tool: turns a Markdown user guide into a PDF with the program's fonts embedded.
//   vemo_md2pdf --lang en|zh [--images DIR] [--subtitle TEXT] INPUT.md OUTPUT.pdf

#include "guide_pdf.h"

#include <QCommandLineParser>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>

// Returns 2 for bad usage, 1 when the input cannot be read or the conversion fails, and 0 on
// success.
int main(int argc, char* argv[]) {
    // A build machine has no display; the offscreen platform has the same fonts.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform is picked when QGuiApplication is constructed, so the variable must be set
    // before this line.
    QGuiApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes a Markdown user guide as an A4 PDF."));
    parser.addHelpOption();
    // Defaults to "en", so --lang may be omitted.
    const QCommandLineOption lang(QStringLiteral("lang"), QStringLiteral("Language of the guide: en or zh."),
                                  QStringLiteral("language"), QStringLiteral("en"));
    const QCommandLineOption images(QStringLiteral("images"), QStringLiteral("Folder of the pictures it names."),
                                    QStringLiteral("folder"));
    const QCommandLineOption subtitle(QStringLiteral("subtitle"), QStringLiteral("Line under the title."),
                                      QStringLiteral("text"));
    parser.addOptions({lang, images, subtitle});
    parser.addPositionalArgument(QStringLiteral("input"), QStringLiteral("Markdown file (UTF-8)."));
    parser.addPositionalArgument(QStringLiteral("output"), QStringLiteral("PDF file to write."));
    // process() exits on its own for --help or an unknown option.
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    const QString language = parser.value(lang);
    // Exactly one input and one output are needed, and only the two language codes are accepted.
    if (args.size() != 2 || (language != QLatin1String("en") && language != QLatin1String("zh"))) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.helpText()));
        return 2;
    }

    QFile in(args[0]);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "vemo_md2pdf: cannot read %s: %s\n", qPrintable(args[0]), qPrintable(in.errorString()));
        return 1;
    }
    GuidePdf::Options options;
    options.language = language == QLatin1String("zh") ? GuidePdf::Language::Chinese : GuidePdf::Language::English;
    options.image_dir = parser.value(images);
    options.subtitle = parser.value(subtitle);
    GuidePdf pdf(options);
    // If setMarkdown fails, the short-circuit skips write. Both calls report their failure through
    // error().
    if (!pdf.setMarkdown(QString::fromUtf8(in.readAll())) || !pdf.write(args[1])) {
        std::fprintf(stderr, "vemo_md2pdf: %s: %s\n", qPrintable(args[0]), qPrintable(pdf.error()));
        // This removes any partly written file so that a failed run leaves no output behind.
        QFile::remove(args[1]);
        return 1;
    }
    return 0;
}
