#include "viewmodels/TabContext.h"

TabContext::TabContext(QObject *parent)
    : QObject(parent)
{ }

TabContext::~TabContext() = default;
