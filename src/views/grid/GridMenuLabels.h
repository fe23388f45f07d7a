#pragma once

#include "models/AppSettings.h"

#include <QString>

// The texts of the result grid's context menu. fkJump holds exactly one "%1",
// which receives the name of the table the foreign key points to.
struct GridMenuLabels
{
    QString viewCell;
    QString copyCell;
    QString setNull;
    QString fkJump;

    static GridMenuLabels forLanguage(AppLanguage language);
};
