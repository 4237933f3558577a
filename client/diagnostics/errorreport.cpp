#include "client/diagnostics/errorreport.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QTextCursor>
#include <QTextStream>
#include <QTimer>

#include <utility>

#include "client/core/user_message.h"
#include "client/core/window_texts.h"
#include "client/diagnostics/fault_archive.h"
#include "host/host_file.h"
#include "ui_errorreport.h"

using namespace WindowTexts;

namespace {

enum Column { kColumnName, kColumnDetail, kColumnType, kColumnSize, kColumns };

// The horizontal flag only, for the cells and for their headers.
const Qt::Alignment kColumnAlignment[kColumns] = {Qt::AlignLeft, Qt::AlignLeft, Qt::AlignLeft,
                                                  Qt::AlignRight};

constexpr int kRowHeight = 30;
// The longest path the client opens, in its local 8-bit form.
constexpr int kMaxPathBytes = 260;
// The feedback note is written by the feedback form itself, so it is not offered here.
constexpr char kFeedbackFile[] = "error_detail.txt";
// At most about this many characters go into the viewer per turn of the event loop, and no
// single read takes more, however long a line is: the window stays responsive while a log of any
// size comes in.
constexpr int kSliceChars = 256 * 1024;
// The name cell's second datum: the path's bytes, which its text (escaped) may not lead back to.
constexpr int kPathBytesRole = Qt::UserRole + 1;

// Crash dumps are binary; they go into the report but are never shown as text. Known by the
// name the dump writer gives them, not by the type text, which a language file may leave empty.
bool IsCrashDump(const QString &strPath) {
    const QString strSuffix = QFileInfo(strPath).suffix();
    return strSuffix == QLatin1String("dmp") || strSuffix == QLatin1String("core");
}

QTableWidgetItem *NewCell(const QString &strText, int iColumn) {
    auto *pstItem = new QTableWidgetItem(strText);
    pstItem->setTextAlignment(static_cast<int>(kColumnAlignment[iColumn]));
    return pstItem;
}

}  // namespace

// Reads an open file through a text stream (the locale's codec, or the Unicode codec that a
// byte-order mark names) and appends it to the viewer, each line followed by "\n", a slice per
// turn of the event loop. Destroying it ends the reading; no slice arrives afterwards.
class ErrorReport::ViewerLoad {
public:
    // The first slice is in the viewer when the constructor returns.
    ViewerLoad(QPlainTextEdit *pstViewer, std::unique_ptr<QFile> pstFile)
        : m_pstViewer(pstViewer), m_pstFile(std::move(pstFile)), m_stStream(m_pstFile.get()) {
        m_stTimer.setInterval(0);
        QObject::connect(&m_stTimer, &QTimer::timeout, [this] { appendSlice(); });
        appendSlice();
    }
    ViewerLoad(const ViewerLoad &) = delete;
    ViewerLoad &operator=(const ViewerLoad &) = delete;

private:
    void appendSlice() {
        QString strSlice;
        while (strSlice.size() < kSliceChars && !m_stStream.atEnd()) {
            const QString strPiece = m_stStream.readLine(kSliceChars);
            strSlice += strPiece;
            // A piece of the full length may be only the start of its line; the rest, or an
            // empty piece for its line end, comes with the next read.
            m_bInLine = strPiece.size() == kSliceChars;
            if (!m_bInLine) {
                strSlice += QLatin1Char('\n');
            }
        }
        const bool bEnd = m_stStream.atEnd();
        if (bEnd && m_bInLine) {
            strSlice += QLatin1Char('\n');
        }
        append(strSlice);
        if (bEnd) {
            m_stTimer.stop();
            m_pstFile->close();
        } else if (!m_stTimer.isActive()) {
            m_stTimer.start();
        }
    }

    // At the end of the document through a cursor of its own: the viewer's cursor and the part
    // of the text in view stay where the user left them (a cursor at the very end moves along).
    void append(const QString &strText) {
        if (strText.isEmpty()) {
            return;
        }
        QTextCursor stEnd(m_pstViewer->document());
        stEnd.movePosition(QTextCursor::End);
        stEnd.insertText(strText);
    }

    QPlainTextEdit *m_pstViewer;
    std::unique_ptr<QFile> m_pstFile;
    QTextStream m_stStream;
    QTimer m_stTimer;
    bool m_bInLine = false;
};

ErrorReport::ErrorReport(QWidget *pstParent)
    : basewidget(pstParent), m_pstUi(std::make_unique<Ui_ErrorReport>()) {
    m_pstUi->setupUi(this);
}

ErrorReport::~ErrorReport() = default;

void ErrorReport::initUi() {
    basewidget::initUi();
    setFixedSize(size());
    // A long path is drawn shortened in the middle within the window (its minimum width, not its
    // text, sets its size); its whole text is the tooltip.
    m_pstUi->l_Path->installEventFilter(this);
    m_pstUi->l_Detail->installEventFilter(this);

    QTableWidget *pstTable = m_pstUi->tw_error;
    pstTable->clear();
    m_pstUi->plainTextEdit->setFocusPolicy(Qt::ClickFocus);
    pstTable->setHorizontalHeaderLabels({Text("/UI_ERRORREPORT/UI_ERRORREPORT_FILENAME"),
                                         Text("/UI_ERRORREPORT/UI_ERRORREPORT_FILEDETAILE"),
                                         Text("/UI_ERRORREPORT/UI_ERRORREPORT_FILETYPEE"),
                                         Text("/UI_ERRORREPORT/UI_ERRORREPORT_FILESIZEE")});
    QHeaderView *pstHeader = pstTable->horizontalHeader();
    pstHeader->setFixedHeight(kRowHeight);
    pstTable->verticalHeader()->setDefaultSectionSize(kRowHeight);
    for (int i = 0; i < kColumns; ++i) {
        if (QTableWidgetItem *pstItem = pstTable->horizontalHeaderItem(i)) {
            pstItem->setTextAlignment(static_cast<int>(kColumnAlignment[i]));
        }
    }
    pstTable->setColumnCount(kColumns);
    // Each column as wide as its texts, the name taking what is left: equal shares cut every
    // file name.
    pstHeader->setStretchLastSection(false);
    for (int i = 0; i < kColumns; ++i) {
        pstHeader->setSectionResizeMode(
            i, i == kColumnName ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    }
    pstTable->setTextElideMode(Qt::ElideMiddle);
    pstHeader->setHighlightSections(false);
    pstHeader->setFocusPolicy(Qt::NoFocus);
    pstHeader->setSectionsClickable(false);
    pstTable->verticalHeader()->setVisible(false);
    pstTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    pstTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pstTable->setFrameShape(QFrame::NoFrame);
    pstTable->setShowGrid(false);
    pstTable->setFocusPolicy(Qt::NoFocus);

    setWindowTitle(Text("/UI_ERRORREPORT/UI_ERRORREPORT_TITLE"));
    m_pstUi->label->setText(Text("/UI_ERRORREPORT/UI_ERRORREPORT_PATH"));
    m_pstUi->label_2->setText(Text("/UI_ERRORREPORT/UI_ERRORREPORT_DETAILE"));

    if (!listFiles()) {
        const GlobalTexts stGlobal = LanguageSetting::instance()->globalTexts();
        UiMessage stBox;
        stBox.eKind = UiMessage::Kind::Warning;
        stBox.strTitle = stGlobal.warning;
        stBox.strText = Text("/UI_ERRORREPORT/UI_ERRORREPORT_ERRORREPORT_FILE_PATH_INVAILD");
        stBox.vecButtons = {{stGlobal.ok, QMessageBox::AcceptRole}};
        stBox.pstParent = this;
        (void)UiMessageShow(stBox);
        return;
    }
    connect(pstTable, &QTableWidget::itemClicked, this, &ErrorReport::ItemChangedSlot);
}

bool ErrorReport::listFiles() {
    const QStringList stFolders = FaultReportFolders();
    for (int i = 0; i < stFolders.size(); ++i) {
        Log(kLogDebug, QStringLiteral("[Initialize  error report][ dir list ") +
                           QString::number(i) + QLatin1Char(':') + stFolders[i] + QLatin1Char(']'));
    }
    // The files the archive will carry, by their bytes: hidden ones and names that are not UTF-8
    // too.
    QList<QByteArray> stFiles;
    if (!FaultArchiveFiles(stFolders, QString(), stFiles)) {
        return false;
    }
    QList<QByteArray> stRows;
    for (const QByteArray &baPath : stFiles) {
        if (baPath.mid(baPath.lastIndexOf('/') + 1) != kFeedbackFile) {
            stRows.append(baPath);
        }
    }

    QTableWidget *pstTable = m_pstUi->tw_error;
    pstTable->setRowCount(stRows.size());
    for (int iRow = 0; iRow < stRows.size(); ++iRow) {
        const QByteArray &baPath = stRows[iRow];
        const QString strPath = FaultArchiveShownPath(baPath);
        const QString strName = FaultArchiveShownPath(baPath.mid(baPath.lastIndexOf('/') + 1));
        uint64_t ullSize = 0;
        (void)HostFileSizeGet(baPath.constData(), &ullSize);
        QTableWidgetItem *pstName = NewCell(strName, kColumnName);
        pstName->setToolTip(strPath);
        pstTable->setItem(iRow, kColumnName, pstName);
        pstTable->setItem(iRow, kColumnDetail, NewCell(QString(), kColumnDetail));
        pstTable->setItem(iRow, kColumnType,
                          NewCell(fileTypeText(QFileInfo(strName).completeSuffix()), kColumnType));
        pstTable->setItem(iRow, kColumnSize,
                          NewCell(QString::number(ullSize) + QLatin1Char('B'), kColumnSize));
        Log(kLogDebug, QStringLiteral("[Initialize  error report][file name item set data is ") +
                           strPath + QLatin1Char(']'));
        pstName->setData(Qt::UserRole, strPath);
        pstName->setData(kPathBytesRole, baPath);
    }
    return true;
}

bool ErrorReport::eventFilter(QObject *pstWatched, QEvent *pstEvent) {
    if (pstEvent->type() == QEvent::Paint && pstWatched == m_pstUi->l_Path) {
        paintPathElided();
        return true;
    }
    if (pstEvent->type() == QEvent::Enter &&
        (pstWatched == m_pstUi->l_Path || pstWatched == m_pstUi->l_Detail)) {
        auto *pstLabel = static_cast<QLabel *>(pstWatched);
        pstLabel->setToolTip(pstLabel->text());
        return true;
    }
    return basewidget::eventFilter(pstWatched, pstEvent);
}

void ErrorReport::paintPathElided() {
    QLabel *pstLabel = m_pstUi->l_Path;
    QPainter stPainter(pstLabel);
    const QRect stArea = pstLabel->contentsRect();
    const QString strShown =
        pstLabel->fontMetrics().elidedText(pstLabel->text(), Qt::ElideMiddle, stArea.width());
    pstLabel->style()->drawItemText(&stPainter, stArea,
                                    static_cast<int>(QStyle::visualAlignment(
                                        pstLabel->layoutDirection(), pstLabel->alignment())),
                                    pstLabel->palette(), pstLabel->isEnabled(), strShown,
                                    pstLabel->foregroundRole());
}

QString ErrorReport::fileTypeText(const QString &strCompleteSuffix) {
    if (strCompleteSuffix == QLatin1String("txt")) {
        return Text("/UI_ERRORREPORT/UI_ERRORREPORT_TXT_TYPE");
    }
    if (strCompleteSuffix == QLatin1String("xml")) {
        return Text("/UI_ERRORREPORT/UI_ERRORREPORT_XML_TYPE");
    }
    if (strCompleteSuffix == QLatin1String("dmp") || strCompleteSuffix == QLatin1String("core")) {
        return Text("/UI_ERRORREPORT/UI_ERRORREPORT_DMP_TYPE");
    }
    if (strCompleteSuffix == QLatin1String("log")) {
        return Text("/UI_ERRORREPORT/UI_ERRORREPORT_LOG_TYPE");
    }
    return QString();
}

void ErrorReport::ItemChangedSlot() {
    QTableWidget *pstTable = m_pstUi->tw_error;
    pstTable->horizontalHeader()->setHighlightSections(false);
    for (int i = 0; i < kColumns; ++i) {
        if (QTableWidgetItem *pstItem = pstTable->horizontalHeaderItem(i)) {
            pstItem->setFont(QFont(QStringLiteral("TakaoPGothic"), pstItem->font().pointSize(),
                                   QFont::Normal, false));
        }
    }
    // The file shown before, or still coming in, goes whatever this click shows.
    m_pstLoad.reset();
    m_pstUi->plainTextEdit->clear();

    const int iRow = pstTable->currentRow();
    const QTableWidgetItem *pstName = pstTable->item(iRow, kColumnName);
    if (pstName == nullptr) {
        return;
    }
    const QString strPath = pstName->data(Qt::UserRole).toString();
    const QVariant stBytes = pstName->data(kPathBytesRole);
    const QByteArray baPath =
        stBytes.isValid() ? stBytes.toByteArray() : QFile::encodeName(strPath);
    if (baPath.size() > kMaxPathBytes) {
        return;
    }
    const QTableWidgetItem *pstDetail = pstTable->item(iRow, kColumnDetail);
    if (pstDetail == nullptr) {
        return;
    }
    m_pstUi->l_Path->setText(strPath);
    m_pstUi->l_Detail->setText(pstDetail->text());
    if (pstTable->item(iRow, kColumnType) == nullptr) {
        return;
    }
    if (IsCrashDump(strPath)) {
        ShowBox(Text("UI_ERRORREPORT/UI_ERRORREPORT_DUMP_FORBID"));
        return;
    }
    showFile(baPath);
}

void ErrorReport::showFile(const QByteArray &baPath) {
    // Only a regular file, opened without waiting: a pipe would hold the window for good.
    int32_t iError = 0;
    const int32_t iFd = HostRegularFileOpen(baPath.constData(), nullptr, &iError);
    if (iFd < 0) {
        return;
    }
    auto pstFile = std::make_unique<QFile>();
    if (!pstFile->open(iFd, QIODevice::ReadOnly | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        (void)HostFdClose(iFd);
        return;
    }
    m_pstLoad = std::make_unique<ViewerLoad>(m_pstUi->plainTextEdit, std::move(pstFile));
}

void ErrorReport::hideEvent(QHideEvent *pstEvent) {
    // Closed or hidden by the program; a window the system minimises stays open and keeps
    // reading.
    if (!pstEvent->spontaneous()) {
        m_pstLoad.reset();
    }
    basewidget::hideEvent(pstEvent);
}
