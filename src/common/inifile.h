#pragma once
// A Windows-style INI file: sections and keys compared without case, other
// lines and comments kept as they are when the file is written back.
#include <QString>
#include <QStringList>

class TIniFile {
public:
    explicit TIniFile(QString fileName);

    QString fileName() const { return fileName_; }
    QString readString(const QString& section, const QString& key, const QString& defaultValue = {}) const;
    bool hasKey(const QString& section, const QString& key) const;
    // Changes the text in memory; save() writes it.
    void writeString(const QString& section, const QString& key, const QString& value);
    // Writes the file in one step (the old file stays whole on failure).
    bool save();

private:
    struct TLocation {
        int sectionLine = -1; // -1: no such section
        int keyLine = -1;     // -1: no such key
        int sectionEnd = -1;  // index after the section's last line
    };
    TLocation locate(const QString& section, const QString& key) const;

    QString fileName_;
    QStringList lines_;
    bool gb18030_ = false;
};
