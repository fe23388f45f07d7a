#pragma once

#include <QString>

#include <optional>

// Reads a constraint definition as the server prints it (PRIMARY KEY (id),
// FOREIGN KEY (org_id) REFERENCES orgs(id) ON DELETE CASCADE, CHECK ((a > 0)))
// into a kind and a short readable form for the structure pages. Pure; any
// thread may call it; never fails (an unknown text is Kind::Other).
namespace StructureDefParser {

struct ParsedConstraint
{
    enum class Kind { PrimaryKey, Unique, ForeignKey, Check, Exclude, Other };

    Kind kind = Kind::Other;
    // The key's columns, "cols → table(refcols)" for a foreign key, the check
    // expression without its outer parentheses, or the whole trimmed text.
    QString detail;
    // What follows a foreign key's referenced columns (ON DELETE CASCADE ...);
    // absent for every other kind and when nothing follows.
    std::optional<QString> actions;

    // The names the structure pages use for the two texts.
    const QString &display() const { return detail; }
    const std::optional<QString> &trailing() const { return actions; }

    bool operator==(const ParsedConstraint &other) const = default;
};

ParsedConstraint constraint(const QString &definition);

} // namespace StructureDefParser
