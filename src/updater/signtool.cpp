/*
 * Runs the package builder's command line: the first argument picks keygen, pubkey or sign, which
 * are handed to the signing and manifest functions. Results go to stdout, errors to stderr. Exit
 * codes are 0 on success, 1 when the work fails, 2 for a wrong argument count, and -1 when the
 * first argument names no command, so the caller can treat the arguments some other way.
 */
#include "updater/signtool.h"

#include "updater/manifest.h"
#include "updater/signature.h"

#include <cstdio>

namespace {

// qPrintable converts with the local 8-bit encoding; the newline is added before conversion.
void Print(FILE* stream, const QString& text) {
    std::fputs(qPrintable(text + u'\n'), stream);
}

int Usage() {
    Print(stderr,
          QStringLiteral(
              "用法:\n"
              "  wrenupdate keygen <私钥文件>        生成 Ed25519 私钥, 输出 Setting.ini 的 UpdateKey\n"
              "  wrenupdate pubkey <私钥文件>        输出私钥对应的 UpdateKey\n"
              "  wrenupdate sign <私钥文件> <更新包> <版本> [<最低版本>]\n"
              "      写出签名的版本文件(更新包同目录的 <项目名>.txt)和 <更新包>.sig;\n"
              "      只有版本不低于 <最低版本> 的安装才会接受这个更新"));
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
        if (arguments.size() != 4 && arguments.size() != 5)
            return Usage();
        QStringList written;
        // Order is key, package, version, optional lowest version; value(4) is empty when absent,
        // which the manifest takes as any installed version.
        if (!ReleasePackage(arguments[2], arguments[1], arguments[3], arguments.value(4), &written, &error)) {
            Print(stderr, error);
            return 1;
        }
        for (const QString& file : written)
            Print(stdout, file);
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
