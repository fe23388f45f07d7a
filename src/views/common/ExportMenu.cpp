#include "views/common/ExportMenu.h"

#include "models/ExactText.h"
#include "services/text/ExportFileWriter.h"
#include "services/text/Exporter.h"
#include "services/text/ValueRenderer.h"
#include "views/style/FocusRing.h"
#include "views/style/SymbolIcon.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>

#include <optional>

using SymbolIcon::Symbol;

namespace {
// What one command exports: the source as it is now, its values in the
// exporter's compact store and how CSV and JSON write them.
struct Export
{
    ExportSource source;
    ResultRows rows;
    Exporter::Forms forms;
};

// The source's values in one pass, no QString kept per cell.
void collectRows(Export &out)
{
    const ExportSource &source = out.source;
    const int columnCount = int(source.columns.size());
    out.rows = ResultRows(columnCount);
    const qsizetype rowCount = source.rowCount ? source.rowCount() : 0;
    if (!source.exportValue || columnCount == 0)
        return;
    for (int c = 0; c < columnCount; ++c)
        out.forms.columnKinds.push_back(
            ValueRenderer::kindForType(c < source.typeOids.size() ? source.typeOids[c] : 0));
    for (qsizetype r = 0; r < rowCount; ++r) {
        for (int c = 0; c < columnCount; ++c) {
            const OptionalText value = source.exportValue(r, c);
            if (value)
                out.rows.appendCell(ExactText::toBytes(*value));
            else
                out.rows.appendNull();
            if (source.isServerText && !source.isServerText(r, c)) {
                // Flags only once a typed cell turns up: most exports have none.
                out.forms.typedCells.resize(size_t(rowCount) * size_t(columnCount));
                out.forms.typedCells[size_t(r) * size_t(columnCount) + size_t(c)] = true;
            }
        }
    }
}

// Nothing without a source or rows.
std::optional<Export> collect(const std::function<ExportSource()> &sourceOf)
{
    if (!sourceOf)
        return std::nullopt;
    Export data;
    data.source = sourceOf();
    collectRows(data);
    if (data.rows.isEmpty())
        return std::nullopt;
    return data;
}

// The folder of the last file written by any export menu; empty until then.
QString &lastExportFolder()
{
    static QString folder;
    return folder;
}

// Characters no file name may hold here or on the common file systems a file
// may be copied to.
bool unfitForFileName(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F || QStringView(u"/\\:*?\"<>|").contains(c);
}
} // namespace

ExportMenu::ExportMenu(QWidget *parent)
    : QToolButton(parent)
{
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIcon(SymbolIcon::icon(Symbol::SquareArrowUp, 16, SymbolIcon::secondaryColor()));
    setIconSize(QSize(16, 16));
    setFixedWidth(40);
    FocusRing::install(this);

    m_menu = new QMenu(this);
    m_csv = m_menu->addAction(QString());
    m_json = m_menu->addAction(QString());
    m_insert = m_menu->addAction(QString());
    QObject::connect(m_csv, &QAction::triggered, this, [this] { exportFile(Format::Csv); });
    QObject::connect(m_json, &QAction::triggered, this, [this] { exportFile(Format::Json); });
    QObject::connect(m_insert, &QAction::triggered, this, &ExportMenu::copyInserts);
    setMenu(m_menu);

    chooseFile = [this](const QString &proposed) {
        const SaveDialogSetup setup = saveDialogSetup(proposed, lastExportFolder(), m_language);
        return QFileDialog::getSaveFileName(this, QString(), setup.startPath, setup.filters.join(QStringLiteral(";;")));
    };
    retranslate();
    refreshEnabled();
}

void ExportMenu::setLanguage(AppLanguage language)
{
    m_language = language;
    retranslate();
}

void ExportMenu::setSource(std::function<ExportSource()> source)
{
    m_source = std::move(source);
    refreshEnabled();
}

void ExportMenu::refreshEnabled()
{
    bool hasRows = false;
    if (m_source) {
        const ExportSource source = m_source();
        hasRows = source.rowCount && source.rowCount() > 0;
    }
    setEnabled(hasRows);
}

void ExportMenu::showEvent(QShowEvent *event)
{
    QToolButton::showEvent(event);
    refreshEnabled();
}

QString ExportMenu::proposedFileName(const QString &base, const QString &extension)
{
    QString name = base;
    for (QChar &c : name)
        if (unfitForFileName(c))
            c = QLatin1Char('_');
    // "." and ".." name folders, and a name of only full stops hides itself.
    if (name.isEmpty() || name.count(QLatin1Char('.')) == name.size())
        name = QStringLiteral("export");
    return name + QLatin1Char('.') + extension;
}

ExportMenu::SaveDialogSetup ExportMenu::saveDialogSetup(
    const QString &proposedName, const QString &lastFolder, AppLanguage language)
{
    const QString folder
        = !lastFolder.isEmpty() && QFileInfo(lastFolder).isDir() ? lastFolder : QDir::homePath();
    const QString extension = QFileInfo(proposedName).suffix().toLower();
    QString kind;
    if (extension == QLatin1String("csv"))
        kind = QStringLiteral("CSV");
    else if (extension == QLatin1String("json"))
        kind = QStringLiteral("JSON");
    else if (extension == QLatin1String("sql"))
        kind = QStringLiteral("SQL");

    SaveDialogSetup setup;
    setup.startPath = QDir(folder).filePath(proposedName);
    if (!kind.isEmpty()) {
        setup.filters << Language::pick(language, QStringLiteral("%1 files (*.%2)"), QStringLiteral("%1 文件 (*.%2)"))
                             .arg(kind, extension);
    }
    setup.filters << Language::pick(language, QStringLiteral("All files (*)"), QStringLiteral("所有文件 (*)"));
    return setup;
}

QString ExportMenu::lastFolder()
{
    return lastExportFolder();
}

void ExportMenu::exportFile(Format format)
{
    const std::optional<Export> data = collect(m_source);
    if (!data)
        return;
    const ExportSource &source = data->source;
    qsizetype replaced = 0;
    const QByteArray bytes = format == Format::Csv
        ? Exporter::csvUtf8(source.columns, data->rows, data->forms, &replaced)
        : Exporter::jsonUtf8(source.columns, data->rows, data->forms, &replaced);
    const QString extension = format == Format::Csv ? QStringLiteral("csv") : QStringLiteral("json");

    const QString path = chooseFile ? chooseFile(proposedFileName(source.fileBaseName, extension)) : QString();
    if (path.isEmpty())
        return;
    // The next dialog opens where the user chose this time.
    lastExportFolder() = QFileInfo(path).absolutePath();

    if (const std::optional<InterfaceText> reason = ExportFileWriter::write(path, bytes)) {
        const QString shown = QDir::toNativeSeparators(path);
        Q_EMIT exportFailed(Language::pick(m_language, QStringLiteral("Could not write %1: %2").arg(shown, reason->en),
            QStringLiteral("无法写入 %1：%2").arg(shown, reason->zh)));
        return;
    }
    if (replaced > 0)
        showReplacedNotice(path, replaced);
    Q_EMIT exported(path);
}

void ExportMenu::showReplacedNotice(const QString &path, qsizetype replaced)
{
    // Those values no longer hold the database's bytes in the file: say so.
    const QString shown = QDir::toNativeSeparators(path);
    const QString values = Language::count(m_language, replaced, QStringLiteral("value"), QStringLiteral("values"),
        QStringLiteral("个值"));
    const QString text = Language::pick(m_language,
        QStringLiteral("Saved %1. %2 held bytes that are not UTF-8; they were written as U+FFFD (\uFFFD), as the "
                       "grid shows them.")
            .arg(shown, values),
        QStringLiteral("已保存 %1。有 %2含有非 UTF-8 的字节，已按表格中的显示写为 U+FFFD（\uFFFD）。").arg(shown, values));
    auto *box = new QMessageBox(QMessageBox::Information, window()->windowTitle(), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("exportNotice"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

void ExportMenu::copyInserts()
{
    if (const std::optional<Export> data = collect(m_source))
        QGuiApplication::clipboard()->setText(
            Exporter::insertStatements(data->source.tableName, data->source.columns, data->rows,
                                       data->source.generation));
}

void ExportMenu::retranslate()
{
    m_csv->setText(Language::pick(m_language, QStringLiteral("Export CSV…"), QStringLiteral("导出 CSV…")));
    m_json->setText(Language::pick(m_language, QStringLiteral("Export JSON…"), QStringLiteral("导出 JSON…")));
    m_insert->setText(
        Language::pick(m_language, QStringLiteral("Copy as INSERT"), QStringLiteral("复制为 INSERT 语句")));
    setToolTip(
        Language::pick(m_language, QStringLiteral("Export loaded rows"), QStringLiteral("导出当前已加载的数据")));
}
