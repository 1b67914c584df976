#pragma once
// The stores the server's tests run against: a parameterised fixture takes
// a TDbDialect and INSTANTIATE_FOR_STORES makes its cases once per store.
// WREN_SERVER_STORES ("sqlite", "postgresql" or both, comma-separated;
// "sqlite" when unset) chooses them: CTest runs the SQLite cases one by
// one and the PostgreSQL cases in one process, so they share one server.
#include "pgcluster.h"
#include "wnserverprocess.h"

#include "server/database.h"

#include <QString>

#include <string>
#include <vector>

#include <gtest/gtest.h>

inline std::vector<TDbDialect> StoresUnderTest() {
    const QString chosen = qEnvironmentVariable("WREN_SERVER_STORES", QStringLiteral("sqlite"));
    std::vector<TDbDialect> stores;
    if (chosen.contains(QLatin1String("sqlite")))
        stores.push_back(TDbDialect::Sqlite);
    if (chosen.contains(QLatin1String("postgres")))
        stores.push_back(TDbDialect::Postgres);
    return stores;
}

inline std::string StoreName(const ::testing::TestParamInfo<TDbDialect>& info) {
    return info.param == TDbDialect::Postgres ? "postgresql" : "sqlite";
}

#define INSTANTIATE_FOR_STORES(suite)                                                                        \
    GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(suite);                                                    \
    INSTANTIATE_TEST_SUITE_P(Stores, suite, ::testing::ValuesIn(StoresUnderTest()), StoreName)

// A fresh database of the store: the SQLite file given, or a new database
// on the program's PostgreSQL server. Empty (with *why) when PostgreSQL is
// not there.
inline QString FreshDatabase(TDbDialect dialect, const QString& sqliteFile, QString* why) {
    if (dialect == TDbDialect::Sqlite)
        return sqliteFile;
    TPgCluster* cluster = TPgCluster::shared(why);
    return cluster ? cluster->freshDatabase() : QString();
}

// In a fixture's SetUp: the fresh database, or the case is skipped.
#define USE_FRESH_DATABASE(location, dialect, sqliteFile)                                                    \
    do {                                                                                                     \
        QString why_;                                                                                        \
        (location) = FreshDatabase((dialect), (sqliteFile), &why_);                                          \
        if ((location).isEmpty())                                                                            \
            GTEST_SKIP() << "PostgreSQL store not tested: " << why_.toStdString();                           \
    } while (false)

// A wnserver process on a fresh database of the store under test, with
// account 1001 (service number 10657001, password "pw") and a balance.
class TStoreServerTest : public ::testing::TestWithParam<TDbDialect> {
protected:
    explicit TStoreServerTest(qint64 balance) : balance_(balance) {}
    void SetUp() override {
        QString location;
        USE_FRESH_DATABASE(location, GetParam(), server.databaseFile());
        server.useDatabase(location);
        ASSERT_TRUE(server.addAccount(QStringLiteral("1001"), QStringLiteral("10657001"),
                                      QStringLiteral("pw"),
                                      {QStringLiteral("--balance"), QString::number(balance_)}));
    }
    TWnServerProcess server;

private:
    qint64 balance_;
};
