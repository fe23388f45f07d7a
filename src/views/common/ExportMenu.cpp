#include "views/common/ExportMenu.h"

#include "models/ExactText.h"
#include "services/text/ExportFileWriter.h"
#include "services/text/Exporter.h"
#include "views/style/SymbolIcon.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>

#include <optional>

using SymbolIcon::Symbol;

namespace {
// The source's values in the exporter's compact store: one pass, no QString
// kept per cell.
ResultRows collectRows(const ExportSource &source)
{
    const int columnCount = int(source.columns.size());
    ResultRows rows(columnCount);
    const qsizetype rowCount = source.rowCount ? source.rowCount() : 0;
    if (!source.exportValue || columnCount == 0)
        return rows;
    for (qsizetype r = 0; r < rowCount; ++r) {
        for (int c = 0; c < columnCount; ++c) {
            const OptionalText value = source.exportValue(r, c);
            if (value)
                rows.appendCell(ExactText::toBytes(*value));
            else
                rows.appendNull();
        }
    }
    return rows;
}

// What one command exports: the source as it is now and its rows; nothing
// without a source or rows.
struct Export
{
    ExportSource source;
    ResultRows rows;
};

std::optional<Export> collect(const std::function<ExportSource()> &sourceOf)
{
    if (!sourceOf)
        return std::nullopt;
    ExportSource source = sourceOf();
    ResultRows rows = collectRows(source);
    if (rows.isEmpty())
        return std::nullopt;
    return Export{ std::move(source), std::move(rows) };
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
    const ResultRows &rows = data->rows;
    const QByteArray bytes
        = format == Format::Csv ? Exporter::csvUtf8(source.columns, rows) : Exporter::jsonUtf8(source.columns, rows);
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
    Q_EMIT exported(path);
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
