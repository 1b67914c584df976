#pragma once
// The provider's remote interface. Each operation is one call over the
// channel; results come back as out-parameters, as the server names them.
// Transport and protocol failures raise TRemoteError; an sErr other than
// "OK" is an answer, not an error.
#include "remote/channel.h"

#include <QString>
#include <QVariant>

class DService1 {
public:
    explicit DService1(TRemoteChannel& channel = RemoteChannel()) : channel_(channel) {}

    // Ret: the row set as a TDataPacket in a variant.
    void GetSql(const QString& Sql, int Port, QString& sErr, QVariant& Ret);
    // Ret: rows affected.
    void ExecSql(const QString& Sql, int Port, QString& sErr, int& Ret);
    // Param: the procedure's arguments as a QVariantList. Ret: its text answer.
    void ExecProc(const QString& ProcName, const QVariant& Param, qint64 iType, int Port, QString& sErr,
                  QString& Ret);
    // Ret: the row set as a TDataPacket in a variant.
    void GetProc(const QString& ProcName, const QVariant& Param, qint64 iType, int Port, QString& sErr,
                 QVariant& Ret);
    // Ret: the single value (null, number, text or date).
    void GetValue(const QString& Sql, int Port, QString& sErr, QVariant& Ret);

private:
    TRemoteChannel& channel_;
};

// The procedure whose successful call opens a session.
inline const QString kLoginProcedure = QStringLiteral("PP_LoginClient");
