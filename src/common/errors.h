#pragma once
// How an error's text travels through an exception: what() always carries
// the operator's text as UTF-8. These are the only ways in and out, so the
// text arrives as it was written whatever the locale.
#include <QString>

#include <exception>
#include <stdexcept>
#include <string>

// The operator's text an exception carries.
inline QString ErrorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// Base of the client's own errors: made from the text the operator reads.
struct TTextError : std::runtime_error {
    explicit TTextError(const QString& text) : std::runtime_error(text.toUtf8().toStdString()) {}
    QString text() const { return ErrorText(*this); }
};
