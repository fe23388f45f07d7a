#pragma once

#include <QString>

#include <exception>

// The system's own error. Core operations throw it; the model boundary catches
// it and stores description() in the model's error field.
class TavruneError : public std::exception
{
public:
    enum class Kind { Message, NotConnected };

    static TavruneError message(QString text) { return TavruneError(Kind::Message, std::move(text)); }
    static TavruneError notConnected() { return TavruneError(Kind::NotConnected, {}); }

    Kind kind() const { return m_kind; }
    // The text shown to the user: the carried text unchanged, or the fixed
    // not-connected text (the same in both interface languages).
    QString description() const;

    const char *what() const noexcept override { return m_utf8.constData(); }

    bool operator==(const TavruneError &other) const
    {
        return m_kind == other.m_kind && m_text == other.m_text;
    }

private:
    TavruneError(Kind kind, QString text);

    Kind m_kind;
    QString m_text;
    QByteArray m_utf8;
};
