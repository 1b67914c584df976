#include "updater/signtool.h"

#include "updater/signature.h"

#include <cstdio>

namespace {

void Print(FILE* stream, const QString& text) {
    std::fputs(qPrintable(text + u'\n'), stream);
}

int Usage() {
    Print(stderr,
          QStringLiteral(
              "用法:\n"
              "  wrenupdate keygen <私钥文件>        生成 Ed25519 私钥, 输出 Setting.ini 的 UpdateKey\n"
              "  wrenupdate pubkey <私钥文件>        输出私钥对应的 UpdateKey\n"
              "  wrenupdate sign <私钥文件> <更新包>  写出 <更新包>.sig"));
    return 2;
}

} // namespace

int RunSignCommand(const QStringList& arguments) {
    if (arguments.isEmpty())
        return -1;
    const QString command = arguments.front();
    if (command != QStringLiteral("keygen") && command != QStringLiteral("pubkey") &&
        command != QStringLiteral("sign"))
        return -1;
    QString error;
    if (command == QStringLiteral("sign")) {
        if (arguments.size() != 3)
            return Usage();
        if (!SignPackage(arguments[2], arguments[1], &error)) {
            Print(stderr, error);
            return 1;
        }
        Print(stdout, arguments[2] + QStringLiteral(".sig"));
        return 0;
    }
    if (arguments.size() != 2)
        return Usage();
    const QString key = command == QStringLiteral("keygen") ? GenerateSigningKey(arguments[1], &error)
                                                            : PublicKeyOf(arguments[1], &error);
    if (key.isEmpty()) {
        Print(stderr, error);
        return 1;
    }
    Print(stdout, QStringLiteral("UpdateKey=") + key);
    return 0;
}
