#pragma once
// The wnserver command line: serve, demo, account add/set, inject-sms,
// inject-mms and the provider's small tools. Answers the exit code.
#include <QStringList>

int RunWnServer(const QStringList& arguments);
