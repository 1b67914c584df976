#pragma once
// Made-up address books for the benchmarks: Chinese names, mobile numbers
// from 13800000000 on, companies, birthdays.
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QtGlobal>

#include <functional>

// Points the program folder and the user's config folder into `folder`.
inline void UseBenchFolder(const QString& folder) {
    qputenv("WRENMMS_HOME", (folder + u'/').toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (folder + QStringLiteral("/config")).toLocal8Bit());
}

// Adds `count` contacts of account uid to People in one transaction; the
// i-th goes to group groupOf(i).
inline void FillContacts(QSqlDatabase db, const QString& uid, int count,
                         const std::function<qint64(int)>& groupOf) {
    db.transaction();
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO People (UID, TID, PeopleName, Phone1, Company, Born, Cust4) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?)"));
    static const QString family = QStringLiteral("张王李赵刘陈杨黄周吴徐孙胡朱高林何郭马罗");
    static const QString given = QStringLiteral("伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀英华");
    QRandomGenerator random(7);
    for (int i = 0; i < count; ++i) {
        insert.bindValue(0, uid);
        insert.bindValue(1, groupOf(i));
        insert.bindValue(2, QString(family[random.bounded(family.size())]) + given[random.bounded(given.size())] +
                                given[random.bounded(given.size())]);
        insert.bindValue(3, QString::number(13800000000LL + i));
        insert.bindValue(4, QStringLiteral("公司%1").arg(i % 500));
        insert.bindValue(5, QStringLiteral("19%1-%2-%3")
                                .arg(50 + i % 50)
                                .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                                .arg(1 + i % 28, 2, 10, QLatin1Char('0')));
        insert.bindValue(6, i % 7);
        insert.exec();
    }
    db.commit();
}
