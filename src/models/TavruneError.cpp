/*
 * Builds the error and caches its English UTF-8 text once, so what() returns a pointer that lives
 * as long as the error.
 */
#include "models/TavruneError.h"

namespace {
const QString kNotConnectedText = QStringLiteral("未连接到数据库");
}

TavruneError::TavruneError(Kind kind, InterfaceText text)
    : m_kind(kind)
    , m_text(std::move(text))
{
    m_utf8 = this->text().en.toUtf8();
}

InterfaceText TavruneError::text() const
{
    return m_kind == Kind::NotConnected ? InterfaceText::same(kNotConnectedText) : m_text;
}
