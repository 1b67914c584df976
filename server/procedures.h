#pragma once
// The stored procedures the client calls by name, with their arguments in
// the client's array order.
#include "server/sessions.h"
#include "server/statements.h"
#include "server/store.h"

#include <QVariantList>

// PP_LoginClient [user (account id or service number), password]: one row
// with the session's account fields, or no row for a wrong login. On
// success *token receives a new session token.
TCallResult LoginClient(TServerStore& store, TSessions& sessions, const QVariantList& params, QString* token);

// PP_SMSSend, PP_MMSSend, PP_PeopleUP, PP_CARD, PP_UpdPwd, PP_Reg: the text
// answer (a batch or record id, "OK", or what to show the user).
// sessionToken is the caller's session: PP_UpdPwd keeps it and ends the
// account's others.
TCallResult ExecProcedure(TServerStore& store, TSessions& sessions, const QString& name,
                          const QVariantList& params, qint64 port, const QString& sessionCorp,
                          const QString& sessionToken = {});

// Billed messages of one SMS text to one number under the account's rates.
int SmsFee(int length, bool mobile, int feeCount, int feeCountLong);
