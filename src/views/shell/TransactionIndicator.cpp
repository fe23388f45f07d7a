/*
 * Shows the user session's transaction state as a capsule badge with a coloured dot and a short
 * label. The constructor takes the session from the app's database service and connects refresh to
 * the session's changed signal and to the app's languageChanged signal. refresh is the only place
 * that reads the state: it stores the state and its text, and sets the tooltip, the accessible
 * name and the visibility. sizeHint and paintEvent both draw on the stored text and state, so what
 * they report lags the session until refresh has run.
 */
#include "views/shell/TransactionIndicator.h"

#include "services/db/DatabaseService.h"
#include "services/db/UserSession.h"
#include "viewmodels/AppState.h"
#include "views/style/ViewStyle.h"

#include <QPainter>

namespace {

// Measurements in pixels, shared by sizeHint and paintEvent so the capsule that is drawn matches
// the size the layout was given.
constexpr qreal horizontalPadding = 8;
constexpr qreal verticalPadding = 3;
constexpr qreal dotSize = 6;
constexpr qreal dotGap = 5;

// Returns both language forms of a state's explanation, and the caller picks one with in(); None
// gives an empty value, so the hidden badge carries no tooltip.
InterfaceText toolTipOf(UserTransaction transaction)
{
    switch (transaction) {
    case UserTransaction::Open:
        return {QStringLiteral("A transaction is open in this session: what its statements change is seen by others "
                               "only after COMMIT, and ROLLBACK undoes it. Disconnecting or switching the database "
                               "rolls it back."),
                QStringLiteral("当前会话中有未结束的事务：其中语句所做的修改在 COMMIT 后才对其他会话可见，ROLLBACK "
                               "会撤销这些修改。断开连接或切换数据库会回滚该事务。")};
    case UserTransaction::Failed:
        return {QStringLiteral("The transaction failed: the server refuses every statement until it ends. ROLLBACK "
                               "ends it (COMMIT rolls it back too)."),
                QStringLiteral("事务已失败：在事务结束前，服务器拒绝执行任何语句。请执行 ROLLBACK 结束它（COMMIT "
                               "也会将其回滚）。")};
    case UserTransaction::Lost:
        return {QStringLiteral("The server ended the session inside the transaction and rolled it back. The next "
                               "statement says so and is not run."),
                QStringLiteral("服务器在事务中结束了会话，并已回滚该事务。下一条语句会说明这一点，且不会执行。")};
    // None falls through to the empty return below, and the switch has no default, so a compiler
    // can warn when an enumerator is left unhandled.
    case UserTransaction::None:
        break;
    }
    return {};
}

} // namespace

// The session is read through app at once, so app must not be null here, even though it is later
// held as a QPointer.
TransactionIndicator::TransactionIndicator(AppState *app, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_session(&app->db().userSession())
{
    setObjectName(QStringLiteral("transactionIndicator"));
    ViewStyle::setFont(this, ViewStyle::captionSize + 1, QFont::DemiBold);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QObject::connect(m_session, &UserSession::changed, this, &TransactionIndicator::refresh);
    QObject::connect(app, &AppState::languageChanged, this, &TransactionIndicator::refresh);
    // Without this first call the badge would stay visible with empty text and State None until
    // the session next changed.
    refresh();
}

TransactionIndicator::~TransactionIndicator() = default;

QString TransactionIndicator::text(UserTransaction transaction, AppLanguage language)
{
    switch (transaction) {
    case UserTransaction::Open:
        return Language::pick(language, QStringLiteral("Transaction open"), QStringLiteral("事务进行中"));
    case UserTransaction::Failed:
        return Language::pick(language, QStringLiteral("Transaction failed"), QStringLiteral("事务已失败"));
    case UserTransaction::Lost:
        return Language::pick(language, QStringLiteral("Transaction lost"), QStringLiteral("事务已丢失"));
    case UserTransaction::None:
        break;
    }
    return {};
}

void TransactionIndicator::refresh()
{
    // Either object may be destroyed before this widget; the QPointers turn null, and the last
    // shown state is kept instead of being read through a dangling pointer.
    if (!m_app || !m_session)
        return;
    m_state = m_session->transaction();
    m_text = text(m_state, m_app->language());
    setToolTip(ViewStyle::plainToolTip(toolTipOf(m_state).in(m_app->language())));
    setAccessibleName(m_text);
    // The width follows the text, so a change from "Transaction open" to "Transaction failed" has
    // to make the layout ask for sizeHint again.
    setVisible(m_state != UserTransaction::None);
    updateGeometry();
    update();
}

QSize TransactionIndicator::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // For example, a label 90 px wide gives 8 + 6 + 5 + 90 + 8 = 117 px; the height is the font's
    // height plus 3 px above and below.
    const qreal width = horizontalPadding + dotSize + dotGap + metrics.horizontalAdvance(m_text) + horizontalPadding;
    // The extra pixel covers toSize rounding a fractional width or height down, which would
    // otherwise clip the last glyph or the antialiased edge.
    return QSizeF(width, metrics.height() + 2 * verticalPadding).toSize() + QSize(1, 1);
}

void TransactionIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Open is orange; Failed and Lost are red, and so is None, which is never seen because the
    // badge is hidden then.
    const QColor color = ViewStyle::tone(m_state == UserTransaction::Open ? ViewStyle::Tone::Orange
                                                                          : ViewStyle::Tone::Red,
                                         palette());
    QColor fill = color;
    fill.setAlphaF(ViewStyle::badgeAlpha);
    // The half-pixel inset keeps the antialiased edge of the capsule inside the widget's rect.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // A corner radius of half the height gives the capsule fully round ends at any font size.
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    p.setBrush(color);
    // The dot starts 8 px in from the left and is centred vertically: its top is the centre minus
    // 3 px.
    p.drawEllipse(QRectF(box.left() + horizontalPadding, box.center().y() - dotSize / 2, dotSize, dotSize));
    p.setPen(color);
    p.setFont(font());
    // The text begins 19 px in, after the padding, dot and gap; its right inset is one pixel less
    // than the padding, which uses the pixel sizeHint added.
    const QRectF textBox = box.adjusted(horizontalPadding + dotSize + dotGap, 0, -horizontalPadding + 1, 0);
    p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, m_text);
}
