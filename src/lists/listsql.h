#pragma once
// What the list model's reading and its search in the database share;
// not for use outside the list model.
#include <QString>

// Pinyin initials are letters standing for the name's Chinese characters
// (its other signs pass through), so only a text with a letter and without
// a Chinese character is looked for there.
inline bool LooksForInitials(const QString& text) {
    bool letter = false;
    for (const QChar ch : text) {
        if (ch.unicode() >= 0x2E80)
            return false;
        letter = letter || (ch.unicode() < 0x80 && ch.isLetter());
    }
    return letter;
}

// The keys the next statement of a walk looks at, from the keys the last
// one looked at, the span set, the nanoseconds it took and the step's time.
int AdaptedSpan(int keys, int span, qint64 tookNs, int stepMs);
