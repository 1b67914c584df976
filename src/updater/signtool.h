#pragma once
// The package builder's commands of wrenupdate: keygen, pubkey, sign.
#include <QStringList>

// Runs "wrenupdate keygen|pubkey|sign ..." (arguments after the program
// name) and returns the exit code, or -1 when the arguments name no command.
int RunSignCommand(const QStringList& arguments);
