/*
 * A strip that is visible while the RequestCoordinator waits on work already under way. It shows a
 * spinner, a sentence naming what is awaited and the queued requests after it, and a button that
 * calls stopWaiting. refresh runs at construction, on each coordinator stateChanged and on each
 * language change. It takes the sentence from waitingText and hides the bar when that sentence is
 * empty. waitingText joins the describe text of every queued request into the part after "then".
 * paintEvent fills the bar with a translucent accent colour.
 */
#include "views/shell/RequestWaitBar.h"

#include "viewmodels/AppState.h"
#include "viewmodels/QueryTabModel.h"
#include "viewmodels/RequestCoordinator.h"
#include "viewmodels/TableTabModel.h"
#include "services/text/BidiText.h"
#include "views/style/FocusRing.h"
#include "views/style/ProgressSpinner.h"
#include "views/style/SymbolIcon.h"
#include "views/style/ViewStyle.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {

using Kind = RequestCoordinator::Kind;

// A table tab's table, a query tab's title.
QString tabName(const AppState &app, const QUuid &id)
{
    // Looks the id up among the app's open tabs. A table tab gives its table's name and a query
    // tab gives its title.
    for (const BrowserTab &tab : app.tabs()) {
        if (tab.id() != id)
            continue;
        return BidiText::isolated(tab.isTable() ? tab.tableModel()->ref().name : tab.queryModel()->title());
    }
    // Empty when no open tab has that id. describe then uses the wording without a name for
    // CloseTab.
    return {};
}

// What a waiting request will do, as the tail of the waiting text.
QString describe(const AppState &app, const RequestCoordinator::Request &request)
{
    const AppLanguage language = app.language();
    auto pick = [language](const QString &en, const QString &zh) { return Language::pick(language, en, zh); };
    const QString table = tabName(app, request.tab);
    // Each request kind becomes a lower-case phrase that completes the "then:" part of the
    // sentence.
    switch (request.kind) {
    case Kind::CloseTab:
        return table.isEmpty() ? pick(QStringLiteral("close the tab"), QStringLiteral("关闭标签"))
                               : pick(QStringLiteral("close the tab “%1”"), QStringLiteral("关闭标签“%1”")).arg(table);
    case Kind::CloseWindow:
        return pick(QStringLiteral("close the window"), QStringLiteral("关闭窗口"));
    case Kind::Quit:
        return pick(QStringLiteral("quit"), QStringLiteral("退出"));
    case Kind::Disconnect:
        return pick(QStringLiteral("disconnect"), QStringLiteral("断开连接"));
    case Kind::SwitchDatabase:
        return pick(QStringLiteral("switch to the database “%1”"), QStringLiteral("切换到数据库“%1”"))
            .arg(BidiText::isolated(request.database));
    case Kind::KeyJump:
        // A key jump names the target table and column and the value being looked up, each
        // bidi-isolated.
        return pick(QStringLiteral("open “%1” at %2 = %3"), QStringLiteral("打开“%1”中 %2 = %3 的行"))
            .arg(BidiText::isolated(request.target.table), BidiText::isolated(request.target.column),
                BidiText::isolated(request.text));
    case Kind::SqlBar:
        return pick(QStringLiteral("run the SQL bar of “%1”"), QStringLiteral("执行“%1”的 SQL 栏语句")).arg(table);
    case Kind::Commit:
        return pick(QStringLiteral("commit “%1” again"), QStringLiteral("再次提交“%1”")).arg(table);
    }
    // Reached only for a kind outside the listed enumerators, which then adds an empty item to the
    // list.
    return {};
}

} // namespace

RequestWaitBar::RequestWaitBar(AppState *app, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
{
    setObjectName(QStringLiteral("requestWaitBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(8);
    // A 12-pixel spinner, centred vertically beside the wrapping text.
    m_spinner = new ProgressSpinner(12, this);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_text = ViewStyle::plainLabel({}, this);
    m_text->setObjectName(QStringLiteral("requestWaitText"));
    m_text->setWordWrap(true);
    // One point above caption size.
    ViewStyle::setFont(m_text, ViewStyle::captionSize + 1);
    // The text takes all spare width (stretch 1), so the button stays at the right edge.
    row->addWidget(m_text, 1);
    m_stop = new QPushButton(this);
    m_stop->setObjectName(QStringLiteral("stopWaitingButton"));
    m_stop->setAutoDefault(false);
    FocusRing::install(m_stop);
    row->addWidget(m_stop, 0, Qt::AlignVCenter);
    QObject::connect(m_stop, &QPushButton::clicked, this, [this] {
        // The app may be gone by the time of the click, in which case the click does nothing.
        if (m_app)
            m_app->requests()->stopWaiting();
    });
    QObject::connect(app->requests(), &RequestCoordinator::stateChanged, this, &RequestWaitBar::refresh);
    // The language signal is needed because all the texts, including the button's, are built in
    // refresh.
    QObject::connect(app, &AppState::languageChanged, this, &RequestWaitBar::refresh);
    refresh();
}

QString RequestWaitBar::waitingText() const
{
    if (!m_app)
        return {};
    const RequestCoordinator *requests = m_app->requests();
    const std::optional<RequestCoordinator::Wait> &wait = requests->waitingFor();
    // While an answer's work runs, the first request is still to come.
    if ((!wait && !requests->isActing()) || requests->requests().isEmpty() || requests->question())
        return {};
    const AppLanguage language = m_app->language();
    auto pick = [language](const QString &en, const QString &zh) { return Language::pick(language, en, zh); };
    QStringList next;
    for (const RequestCoordinator::Request &request : requests->requests())
        next << describe(*m_app, request);
    // Example: two queued requests, CloseTab on “a” and Quit, in English give "close the tab “a”,
    // quit".
    const QString then = next.join(pick(QStringLiteral(", "), QStringLiteral("、")));
    // No Wait but acting: the work an answer started is running, and it is described as
    // committing.
    if (!wait)
        return pick(QStringLiteral("Committing, then: %1."), QStringLiteral("正在提交，之后：%1。")).arg(then);
    if (wait->work == RequestCoordinator::Work::Export) {
        const QString path = QDir::toNativeSeparators(wait->path);
        // The wording changes once the export is being stopped.
        return (wait->stopping ? pick(QStringLiteral("Stopping the export to “%1”, then: %2."),
                                     QStringLiteral("正在停止导出到“%1”，之后：%2。"))
                               : pick(QStringLiteral("Waiting for the export to “%1” to finish, then: %2."),
                                     QStringLiteral("正在等待导出到“%1”完成，之后：%2。")))
            .arg(path, then);
    }
    if (wait->work == RequestCoordinator::Work::Commit)
        return pick(QStringLiteral("Waiting for the commit of “%1” to end, then: %2."),
            QStringLiteral("正在等待“%1”的提交结束，之后：%2。"))
            .arg(BidiText::isolated(wait->table), then);
    // The remaining kind of Work: a structure change still being applied.
    return pick(QStringLiteral("Waiting for the structure changes of “%1” to be applied, then: %2."),
        QStringLiteral("正在等待“%1”的结构修改应用完成，之后：%2。"))
        .arg(BidiText::isolated(wait->table), then);
}

void RequestWaitBar::refresh()
{
    const QString text = waitingText();
    if (text.isEmpty()) {
        setVisible(false);
        return;
    }
    // m_app is non-null here, since waitingText returns empty text without it.
    const AppLanguage language = m_app->language();
    m_text->setText(text);
    m_stop->setText(Language::pick(language, QStringLiteral("Don't Wait"), QStringLiteral("不再等待")));
    m_stop->setToolTip(ViewStyle::plainToolTip(
        Language::pick(language, QStringLiteral("Drop these requests; the work under way goes on"),
            QStringLiteral("放弃这些请求；进行中的工作会继续"))));
    setVisible(true);
}

void RequestWaitBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor wash = SymbolIcon::accentColor();
    // Filled with the accent colour at ViewStyle's wash opacity.
    wash.setAlphaF(ViewStyle::washAlpha);
    p.fillRect(rect(), wash);
}
