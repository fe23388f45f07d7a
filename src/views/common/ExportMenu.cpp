#include "views/common/ExportMenu.h"

#include "services/text/Exporter.h"
#include "services/text/ValueRenderer.h"
#include "views/common/ExportProgress.h"
#include "services/text/BidiText.h"
#include "views/style/FocusRing.h"
#include "views/style/SymbolIcon.h"

#include <QAbstractButton>
#include <QApplication>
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
// What one command exports: the source as it is now, its rows and how CSV
// and JSON write them.
struct Export
{
    ExportSource source;
    Exporter::Rows rows;
    Exporter::Forms forms;
};

// Nothing without a source or rows.
std::optional<Export> collect(const std::function<ExportSource()> &sourceOf)
{
    if (!sourceOf)
        return std::nullopt;
    Export data;
    data.source = sourceOf();
    if (data.source.rows)
        data.rows = data.source.rows();
    if (data.rows.rowCount() == 0)
        return std::nullopt;
    for (int c = 0; c < data.rows.columnCount(); ++c)
        data.forms.columnKinds.push_back(
            ValueRenderer::kindForType(c < data.source.typeOids.size() ? data.source.typeOids[c] : 0));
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

ExportMenu::ExportMenu(ExportJobs *jobs, QWidget *parent)
    : QToolButton(parent)
    , m_jobs(jobs)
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
    QObject::connect(m_csv, &QAction::triggered, this, [this] { exportFile(Exporter::Format::Csv); });
    QObject::connect(m_json, &QAction::triggered, this, [this] { exportFile(Exporter::Format::Json); });
    QObject::connect(m_insert, &QAction::triggered, this, &ExportMenu::copyInserts);
    setMenu(m_menu);

    chooseFile = [this](const QString &proposed) {
        const SaveDialogSetup setup = saveDialogSetup(proposed, lastExportFolder(), m_language);
        // The dialog runs its own event loop, in which a request that waited
        // (closing this tab, Disconnect) may be carried out: it belongs to the
        // window, which outlives this button and the tab around it.
        return QFileDialog::getSaveFileName(
            window(), QString(), setup.startPath, setup.filters.join(QStringLiteral(";;")));
    };
    retranslate();
    refreshEnabled();
}

ExportMenu::~ExportMenu() = default;

void ExportMenu::setLanguage(AppLanguage language)
{
    m_language = language;
    retranslate();
    if (m_progress)
        m_progress->setLanguage(language);
}

ExportProgress *ExportMenu::progress() const
{
    return m_progress;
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

void ExportMenu::exportFile(Exporter::Format format)
{
    if (m_progress || !m_jobs)
        return;
    // The focus before the menu opened, not the menu's own.
    m_returnFocus = window()->focusWidget();
    std::optional<Export> data = collect(m_source);
    if (!data)
        return;
    const QString extension = format == Exporter::Format::Csv ? QStringLiteral("csv") : QStringLiteral("json");
    const QPointer<ExportMenu> self(this);
    const std::function<QString(const QString &)> choose = chooseFile;
    const QString path = choose ? choose(proposedFileName(data->source.fileBaseName, extension)) : QString();
    // The tab closed while the dialog was open: nothing is left to export to.
    if (!self)
        return;
    // The window system may leave no window active once the save dialog is
    // gone: the keys belong to this window again.
    if (window()->isVisible() && QApplication::activeWindow() != window())
        window()->activateWindow();
    if (path.isEmpty())
        return;
    // The next dialog opens where the user chose this time.
    lastExportFolder() = QFileInfo(path).absolutePath();

    ExportJob::Request request;
    request.path = path;
    request.format = format;
    request.columns = data->source.columns;
    request.rows = std::move(data->rows);
    request.forms = std::move(data->forms);
    // Its progress is shown over the window: this menu's screen may go first.
    auto *progress = new ExportProgress(m_jobs, m_jobs->startFile(std::move(request)), path, m_language, window());
    m_progress = progress;
    QObject::connect(progress, &ExportProgress::ended, progress,
        [menu = QPointer<ExportMenu>(this), progress](const ExportJobs::Ended &ended) {
            progress->deleteLater();
            if (menu)
                menu->finishExport(ended);
            else
                tellOver(progress->window(), ended, progress->language());
        });
    m_csv->setEnabled(false);
    m_json->setEnabled(false);
}

void ExportMenu::finishExport(const ExportJobs::Ended &ended)
{
    m_progress = nullptr;
    m_csv->setEnabled(true);
    m_json->setEnabled(true);
    if (ended.notice)
        openNotice(ended.notice->in(m_language));
    if (ended.failure)
        Q_EMIT exportFailed(*ended.failure);
    if (ended.outcome.state == ExportJob::State::Written)
        Q_EMIT exported(ended.path);
    Q_EMIT exportEnded();
}

QMessageBox *ExportMenu::newNotice(QWidget *parent, QMessageBox::Icon icon, const QString &text)
{
    auto *box = new QMessageBox(icon, parent->window()->windowTitle(), text, QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("exportNotice"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    return box;
}

void ExportMenu::tellOver(QWidget *window, const ExportJobs::Ended &ended, AppLanguage language)
{
    const std::optional<InterfaceText> &told = ended.failure ? ended.failure : ended.notice;
    if (!window || !told)
        return;
    newNotice(window, ended.failure ? QMessageBox::Warning : QMessageBox::Information, told->in(language))->open();
}

void ExportMenu::openNotice(const QString &text)
{
    openMessage(newNotice(this, QMessageBox::Information, text));
}

void ExportMenu::openMessage(QMessageBox *box)
{
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QObject::connect(box, &QDialog::finished, this, [focus = m_returnFocus] {
        // Left to the window system and Qt, the keys can go to the window's
        // first stop, or to no window at all.
        if (!focus || !focus->isVisible() || !focus->isEnabled())
            return;
        if (!QApplication::activeWindow())
            focus->window()->activateWindow();
        focus->setFocus(Qt::OtherFocusReason);
    });
    box->open();
}

void ExportMenu::copyInserts()
{
    std::optional<Export> data = collect(m_source);
    if (!data || !m_jobs)
        return;
    // Values only: the source's callbacks hold the tab's model, which must
    // never end on another thread.
    const ExportJobs::Id id = m_jobs->startInserts(data->source.tableName, data->source.columns,
        std::move(data->rows), data->source.generation);
    // Kept by the window, so the text reaches the clipboard when this menu's
    // screen has gone meanwhile.
    auto *waiting = new QObject(window());
    QObject::connect(m_jobs, &ExportJobs::insertsMade, waiting,
        [menu = QPointer<ExportMenu>(this), waiting, id](ExportJobs::Id made, const QString &text) {
            if (made != id)
                return;
            QGuiApplication::clipboard()->setText(text);
            waiting->deleteLater();
            if (menu)
                menu->m_insert->setEnabled(true);
        });
    m_insert->setEnabled(false);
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
