// Makes one PDF file of the user guide from its text source at build time:
//   norvane-help-pdf [--font FAMILY] INPUT.txt OUTPUT.pdf
// The font family is used when it is installed, else Qt's default font (with a warning). Exits 0
// when the PDF was written, 1 when the input cannot be read or the output cannot be written (the
// output file is then left as it was), 2 on wrong arguments.
#include <QByteArray>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QSaveFile>
#include <QStringList>
#include <QTextCodec>

#include <cstdio>

#include "tools/help_pdf/help_markup.h"
#include "tools/help_pdf/help_pdf.h"

namespace {

void Say(const QString &strText) {
    std::fprintf(stderr, "norvane-help-pdf: %s\n", strText.toLocal8Bit().constData());
}

// Lives until the process ends: Qt 5's offscreen platform never frees the screen it made, so
// destroying the application would leave a leak-checked build a lost screen to report, and the
// build would fail on it.
QGuiApplication *g_pstApp = nullptr;

int Run(const QStringList &stArgs) {
    QString strFamily;
    QStringList stFiles;
    for (int i = 1; i < stArgs.size(); ++i) {
        if (stArgs[i] == QLatin1String("--font") && i + 1 < stArgs.size()) {
            strFamily = stArgs[++i];
        } else if (stArgs[i].startsWith(QLatin1String("--"))) {
            stFiles.clear();
            break;
        } else {
            stFiles.append(stArgs[i]);
        }
    }
    if (stFiles.size() != 2) {
        Say(QStringLiteral("usage: norvane-help-pdf [--font FAMILY] INPUT.txt OUTPUT.pdf"));
        return 2;
    }

    QFile stInput(stFiles[0]);
    if (!stInput.open(QIODevice::ReadOnly)) {
        Say(QStringLiteral("cannot read %1: %2").arg(stFiles[0], stInput.errorString()));
        return 1;
    }
    const QByteArray stBytes = stInput.readAll();
    if (stInput.error() != QFileDevice::NoError) {
        Say(QStringLiteral("cannot read %1: %2").arg(stFiles[0], stInput.errorString()));
        return 1;
    }
    QTextCodec::ConverterState stState;
    const QString strText =
        QTextCodec::codecForName("UTF-8")->toUnicode(stBytes.constData(), stBytes.size(), &stState);
    if (stState.invalidChars > 0) {
        Say(QStringLiteral("%1 is not valid UTF-8; %2 byte(s) shown as replacement characters")
                .arg(stFiles[0])
                .arg(stState.invalidChars));
    }

    if (!strFamily.isEmpty() &&
        !QFontDatabase().families().contains(strFamily, Qt::CaseInsensitive)) {
        Say(QStringLiteral("font \"%1\" is not installed; using the default font").arg(strFamily));
        strFamily.clear();
    }

    // Written beside the output and renamed over it only when complete, so a failed run never
    // leaves a truncated PDF that the build would take as up to date.
    QSaveFile stOutput(stFiles[1]);
    if (!stOutput.open(QIODevice::WriteOnly)) {
        Say(QStringLiteral("cannot write %1: %2").arg(stFiles[1], stOutput.errorString()));
        return 1;
    }
    if (WriteHelpPdf(ParseHelpText(strText), strFamily, &stOutput) <= 0) {
        stOutput.cancelWriting();
        Say(QStringLiteral("cannot write %1: the PDF writer failed").arg(stFiles[1]));
        return 1;
    }
    if (!stOutput.commit()) {
        Say(QStringLiteral("cannot write %1: %2").arg(stFiles[1], stOutput.errorString()));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int iArgc, char *apscArgv[]) {
    g_pstApp = new QGuiApplication(iArgc, apscArgv);
    const int iCode = Run(QGuiApplication::arguments());
    std::fflush(stderr);
    return iCode;
}
