#include "models/TavruneError.h"

namespace {
const QString kNotConnectedText = QStringLiteral("未连接到数据库");
}

TavruneError::TavruneError(Kind kind, QString text)
    : m_kind(kind)
    , m_text(std::move(text))
{
    m_utf8 = description().toUtf8();
}

QString TavruneError::description() const
{
    return m_kind == Kind::NotConnected ? kNotConnectedText : m_text;
}
