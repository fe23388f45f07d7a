#pragma once

#include "models/AppSettings.h"

#include <QString>

#include <exception>

// The system's own error. Core operations throw it; the model boundary catches
// it and stores text() in the model's error field, which the view shows in
// the interface language of the moment.
class TavruneError : public std::exception
{
public:
    enum class Kind { Message, NotConnected };

    // A carried text, shown unchanged in both languages.
    static TavruneError message(const QString &text) { return message(InterfaceText::same(text)); }
    // A carried text in both languages.
    static TavruneError message(InterfaceText text) { return TavruneError(Kind::Message, std::move(text)); }
    static TavruneError notConnected() { return TavruneError(Kind::NotConnected, {}); }

    Kind kind() const { return m_kind; }
    // The text shown to the user: the carried text, or the fixed
    // not-connected text (the same in both interface languages).
    InterfaceText text() const;

    const char *what() const noexcept override { return m_utf8.constData(); }

    bool operator==(const TavruneError &other) const
    {
        return m_kind == other.m_kind && m_text == other.m_text;
    }

private:
    TavruneError(Kind kind, InterfaceText text);

    Kind m_kind;
    InterfaceText m_text;
    QByteArray m_utf8;
};
